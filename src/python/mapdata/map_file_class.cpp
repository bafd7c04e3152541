#include "python/mapdata/map_file_class.hpp"

#include "python/binding/errors.hpp"

namespace qz::py::map_file {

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
