/*
 * Defines the Python class PoiFile and the module function parse_poi through the shared map-file
 * shape, with a docstring on both callables. parse_poi turns a path into a PoiFile payload held by
 * a new instance. to_json and four count properties borrow that payload back, and each count is
 * the size of one of its containers. The type is built once, at first use, by lazy_type.
 */
#include "mapdata/poi_file.hpp"

#include "python/mapdata/map_file_class.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

Ref create_poi_file_object(PoiFile poi) {
    return create_native(poi_file_type(), std::move(poi));
}

// Every method and property reads the payload through this.
std::optional<Borrowed<PoiFile>> borrow_poi_file(PyObject* obj) {
    // Fails for any object whose type is not poi_file_type(). The property and method callers then
    // return null.
    return borrow_native<PoiFile>(obj, poi_file_type(), "PoiFile");
}

struct PoiTraits {
    using Payload = PoiFile;
    static constexpr const char* qualified_name = "builtins.PoiFile";
    static Ref create(PoiFile poi) { return create_poi_file_object(std::move(poi)); }
    static auto borrow(PyObject* obj) { return borrow_poi_file(obj); }
    static Result<PoiFile> read(const std::string& path) { return read_poi_file(path); }
    static std::optional<std::string_view> to_json(const PoiFile& poi, json::Buffer& buffer,
                                                   TextSink* sink) {
        return poi_to_json(poi, buffer, sink);
    }
    static constexpr Signature parse_signature{
        nullptr, "parse_poi", map_file::path_params, CallKind::Function,
        "Parse a `poi.dat` file and return a :class:`PoiFile` object."};
    static constexpr Signature to_json_signature{
        "PoiFile",
        "to_json",
        {},
        CallKind::Method,
        "Return the full parsed data as a pretty-printed JSON string."};
};

PyObject* zone_count(const PoiFile& poi) {
    return map_file::new_count(poi.zone_names.size());
}
PyObject* goal_count(const PoiFile& poi) {
    return map_file::new_count(poi.goals.size());
}
// teleporter_zone_count reports the number of entries in `teleporters`, under a name that differs
// from the container's.
PyObject* teleporter_zone_count(const PoiFile& poi) {
    return map_file::new_count(poi.teleporters.size());
}
PyObject* zone_mob_count(const PoiFile& poi) {
    return map_file::new_count(poi.zone_mobs.size());
}

Ref build_poi_file_type() {
    // The table is static because the type's property descriptors keep pointing at its entries
    // after build_poi_file_type returns. The all-null entry ends the table.
    static PyGetSetDef properties[] = {
        {"zone_count", map_file::property<PoiTraits, zone_count>, nullptr, "", nullptr},
        {"goal_count", map_file::property<PoiTraits, goal_count>, nullptr, "", nullptr},
        {"teleporter_zone_count", map_file::property<PoiTraits, teleporter_zone_count>, nullptr, "",
         nullptr},
        {"zone_mob_count", map_file::property<PoiTraits, zone_mob_count>, nullptr, "", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return map_file::make_class<PoiTraits>(properties);
}

} // namespace

PyTypeObject* poi_file_type() {
    return lazy_type<build_poi_file_type>();
}
PyMethodDef parse_poi_def() {
    return method_def<map_file::Parse<PoiTraits>>();
}

} // namespace qz::py
