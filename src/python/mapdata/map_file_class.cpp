#include "python/mapdata/map_file_class.hpp"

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

} // namespace qz::py::map_file
