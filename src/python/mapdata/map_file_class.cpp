#include "python/mapdata/map_file_class.hpp"

#include "python/binding/errors.hpp"

namespace qz::py::map_file {

namespace {
// A text larger than this is rare; its memory goes back rather than staying with the thread.
constexpr std::size_t kept_buffer = std::size_t{256} << 20;
} // namespace

json::Buffer& json_buffer() {
    // No Python code runs while a text is written, so one buffer a thread serves every call.
    thread_local json::Buffer buffer;
    return buffer;
}

void trim(json::Buffer& buffer) {
    if (buffer.capacity() > kept_buffer) buffer.release();
}

bool StrPieces::take(std::string_view piece) {
    Ref part = make_str(piece);
    if (!part) return false;
    if (!text_) {
        text_ = std::move(part);
        return true;
    }
    // The interpreter grows a str that nothing else holds where it stands.
    PyObject* whole = text_.release();
    PyUnicode_Append(&whole, part.get());
    text_ = Ref(whole);
    return static_cast<bool>(text_);
}

} // namespace qz::py::map_file
