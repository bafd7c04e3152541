/*
 * Defines the Python class NavFile and the module function parse_nav by filling the shared
 * map-file shape with NavTraits. parse_nav reads a file into a NavFile payload and wraps it in a
 * new instance. to_json and the three read-only count properties borrow that payload back from the
 * instance. The type is built on first use through lazy_type, so both create and borrow go through
 * nav_file_type().
 */
#include "mapdata/nav_file.hpp"

#include "python/mapdata/map_file_class.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

Ref create_nav_file_object(NavFile nav) {
    return create_native(nav_file_type(), std::move(nav));
}

// Every method and property reads the payload through this.
std::optional<Borrowed<NavFile>> borrow_nav_file(PyObject* obj) {
    // Fails for an object whose type is not nav_file_type(). Every caller then returns null.
    return borrow_native<NavFile>(obj, nav_file_type(), "NavFile");
}

struct NavTraits {
    using Payload = NavFile;
    static constexpr const char* qualified_name = "builtins.NavFile";
    static Ref create(NavFile nav) { return create_nav_file_object(std::move(nav)); }
    static auto borrow(PyObject* obj) { return borrow_nav_file(obj); }
    static Result<NavFile> read(const std::string& path) { return read_nav_file(path); }
    static std::optional<std::string_view> to_json(const NavFile& nav, json::Buffer& buffer,
                                                   TextSink* sink) {
        return nav_to_json(nav, buffer, sink);
    }
    static constexpr Signature parse_signature{nullptr, "parse_nav", map_file::path_params,
                                               CallKind::Function};
    static constexpr Signature to_json_signature{"NavFile", "to_json", {}, CallKind::Method};
};

PyObject* format(const NavFile& nav) {
    return make_str(format_name(nav.format())).release();
}
PyObject* node_count(const NavFile& nav) {
    return map_file::new_count(nav.node_count());
}
PyObject* edge_count(const NavFile& nav) {
    // The edge count is the size of the `edges` container, while node_count comes from the
    // payload's own accessor.
    return map_file::new_count(nav.edges.size());
}

Ref build_nav_file_type() {
    static PyGetSetDef properties[] = {
        {"format", map_file::property<NavTraits, format>, nullptr, "", nullptr},
        {"node_count", map_file::property<NavTraits, node_count>, nullptr, "", nullptr},
        {"edge_count", map_file::property<NavTraits, edge_count>, nullptr, "", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return map_file::make_class<NavTraits>(properties);
}

} // namespace

PyTypeObject* nav_file_type() {
    return lazy_type<build_nav_file_type>();
}
PyMethodDef parse_nav_def() {
    return method_def<map_file::Parse<NavTraits>>();
}

} // namespace qz::py
