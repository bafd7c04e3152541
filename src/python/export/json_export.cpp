#include "python/export/json_export.hpp"

#include "core/debug_string.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/uuid_text.hpp"
#include "python/binding/convert.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/classes/value_classes.hpp"
#include "python/export/export_common.hpp"
#include "python/export/export_types.hpp"
#include "python/export/kept_buffer.hpp"

#include "json/tree_builder.hpp"
#include "json/writer.hpp"
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace qz::py {

namespace {

using namespace exporting;

constexpr const char* where = " while exporting an object to JSON";

template <class T> constexpr bool is_struct_type = !std::is_same_v<T, UUniqueID>;

// Member keys as the text writer writes them, each as one copy: rendered for every depth they
// are met at, the first time.
class RenderedKeys {
  public:
    // The keys of `names` for members of the innermost object of `out`.
    const std::vector<std::string>& at(const json::Writer& out,
                                       const std::vector<std::string_view>& names) {
        const std::size_t depth = out.depth();
        if (depth >= by_depth_.size()) by_depth_.resize(depth + 1);
        std::vector<std::string>& keys = by_depth_[depth];
        if (keys.size() != names.size()) {
            keys.clear();
            for (const std::string_view name : names)
                keys.push_back(out.render_key(name, depth));
        }
        return keys;
    }

  private:
    // A deque keeps the keys of one depth in place while deeper ones are added: an object
    // nested in another of its class renders its own while the outer one writes.
    std::deque<std::vector<std::string>> by_depth_;
};

// The members of one kind of object: its keys in order, rendered as the text writer needs them.
struct Members {
    std::vector<std::string_view> names;
    RenderedKeys rendered;
};

// Writes member `i` of `members`: one copy into the text, the name itself into a tree.
class KeyWriter {
  public:
    KeyWriter(json::Writer& out, Members& members)
        : keys_(&members.rendered.at(out, members.names)) {}
    KeyWriter(json::TreeBuilder&, Members& members) : names_(&members.names) {}
    void operator()(json::Writer& out, std::size_t i) const { out.rendered_key((*keys_)[i]); }
    void operator()(json::TreeBuilder& out, std::size_t i) const { out.key((*names_)[i]); }

  private:
    const std::vector<std::string>* keys_ = nullptr;
    const std::vector<std::string_view>* names_ = nullptr;
};

// What the export knows of a class.
struct JsonPlan {
    ClassNames names;
    // Whether the members can be written as they are made.
    bool streams = true;
    // "__class__", then the fields.
    Members members;
};

// Writes dynamic objects as JSON, into the text writer or into a tree (`Out` is either). A
// class whose field names are all different, and none of them "__class__", writes its members
// straight into the text; any other builds its object as a tree first, where a later member of
// the same name replaces the earlier one's value in place. Both give the same text and the
// same log records.
class JsonExport {
  public:
    template <class Out> bool object(Out& out, Nesting& nesting) {
        JsonPlan* plan = plan_of(nesting.object());
        if (plan == nullptr) return false;
        if constexpr (std::is_same_v<Out, json::Writer>) {
            if (!plan->streams) {
                json::TreeBuilder tree;
                if (!members(tree, nesting, *plan)) return false;
                json::write(out, tree.take());
                return true;
            }
        }
        return members(out, nesting, *plan);
    }

  private:
    JsonPlan* plan_of(const DynamicClass& object) {
        return plans_.of(
            object, [](const FieldDef&) { return true; },
            [&](JsonPlan& plan) {
                std::unordered_set<std::string_view> seen;
                plan.members.names.push_back("__class__");
                for (const FieldName& field : plan.names.fields) {
                    if (field.text == "__class__" || !seen.insert(field.text).second)
                        plan.streams = false;
                    plan.members.names.push_back(field.text);
                }
                return true;
            });
    }

    template <class Out> bool members(Out& out, Nesting& nesting, JsonPlan& plan) {
        out.begin_object();
        const KeyWriter key(out, plan.members);
        key(out, 0);
        out.string(plan.names.class_name);
        FieldReader fields(nesting.held());
        for (std::size_t i = 0; i < plan.names.fields.size(); ++i) {
            key(out, i + 1);
            if (!field(out, nesting, fields, plan.names.fields[i])) return false;
        }
        out.end_object();
        return true;
    }

    template <class Out>
    bool field(Out& out, Nesting& nesting, FieldReader& fields, const FieldName& name) {
        const FieldDef& field = *name.def;
        switch (field.field_type.tag) {
        case FieldTag::Unknown:
            QZ_LOG(log::Level::Warn, log::target::json,
                   str_cat("Unknown value: ", debug_name(name.text), " within class."));
            out.null();
            return true;
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
        case FieldTag::TessikNameIndices:
            QZ_LOG(
                log::Level::Warn, log::target::json,
                str_cat("Cannot serialize SerializePair or SerializeMap types yet: ", name.text));
            out.null();
            return true;
        default:
            break;
        }
        Ref value = fields.read(name);
        if (!value) {
            if (field.field_type.tag != FieldTag::String) return false;
            drop_refusal();
            QZ_LOG(log::Level::Warn, log::target::json,
                   str_cat("Field missing from class: ", name.text));
            out.null();
            return true;
        }
        return field_value(out, nesting, field, value.get());
    }

    template <class Out>
    bool field_value(Out& out, Nesting& nesting, const FieldDef& field, PyObject* value) {
        const bool is_list = field.container != Container::Static;
        const FieldTag tag = field.field_type.tag;
        switch (tag) {
        case FieldTag::String:
            return is_list ? string_list(out, value) : string_scalar(out, value);
        case FieldTag::Enum:
        case FieldTag::BitFlags:
            return is_list ? enum_list(out, value) : enum_scalar(out, value);
        case FieldTag::Class:
            return is_list ? class_list(out, nesting, field, value)
                           : class_scalar(out, nesting, field, value);
        default:
            break;
        }
        if (!is_list) return plain(out, tag, value, false);
        auto items = Sequence::of(value);
        if (!items) return false;
        out.begin_array();
        for (Py_ssize_t i = 0; i < items->size(); ++i) {
            Ref item = items->item(i);
            if (!item || !plain(out, tag, item.get(), true)) return false;
        }
        out.end_array();
        return true;
    }

    // A value of one of the types that convert or stop the export, alone or as a list item.
    template <class Out> bool plain(Out& out, FieldTag tag, PyObject* value, bool in_list) {
        if (is_integer_tag(tag))
            return with_integer_type(
                tag, [&](auto type) { return integer<decltype(type)>(out, value); });
        switch (tag) {
        case FieldTag::F32:
        case FieldTag::F64: {
            auto v = to_double(value);
            if (!v) return false;
            number(out, tag == FieldTag::F32 ? static_cast<float>(*v) : *v);
            return true;
        }
        case FieldTag::Bool: {
            auto v = to_bool(value);
            if (!v) return false;
            out.boolean(*v);
            return true;
        }
        case FieldTag::WString: {
            auto v = to_text(value);
            if (!v) return false;
            out.string(*v);
            return true;
        }
        default:
            break;
        }
        if (!is_struct_tag(tag)) { // every other type is handled by its field before this
            out.null();
            return true;
        }
        return with_struct_type(tag, [&](auto type) {
            using T = decltype(type);
            auto v = extract_value<T>(value);
            if (!v) return false;
            if constexpr (is_struct_type<T>) {
                value_struct(out, tag, *v, in_list);
            } else {
                std::string text;
                append_uuid_text(text, v->inner);
                out.string(text);
            }
            return true;
        });
    }

    template <class T, class Out> bool integer(Out& out, PyObject* value) {
        auto v = to_integer<T>(value);
        if (!v) return false;
        if constexpr (std::is_signed_v<T>) {
            if (*v < 0) {
                out.i64(*v);
                return true;
            }
        }
        out.u64(static_cast<std::uint64_t>(*v));
        return true;
    }

    // The float rule: a number, or null when not finite.
    template <class Out> static void number(Out& out, double v) {
        if (std::isfinite(v))
            out.f64(v);
        else
            out.null();
    }

    template <class Out, class T>
    void value_struct(Out& out, FieldTag tag, const T& v, bool in_list) {
        out.begin_object();
        const KeyWriter key(out, struct_members<T>(tag, in_list));
        std::size_t i = 0;
        for_each_component(v, [&](std::string_view, auto c) {
            key(out, i++);
            if constexpr (std::is_same_v<decltype(c), float>)
                number(out, c);
            else if constexpr (std::is_signed_v<decltype(c)>)
                out.i64(c);
            else
                out.u64(c);
        });
        out.end_object();
    }

    // The members of a value struct, alone or as a list item: its components, except that sizes
    // in lists name theirs by width and height.
    template <class T> Members& struct_members(FieldTag tag, bool in_list) {
        constexpr bool size = std::is_same_v<T, SizeInt> || std::is_same_v<T, SizeUInt> ||
                              std::is_same_v<T, SizeFloat>;
        Members& members = struct_members_[static_cast<std::size_t>(tag) - first_struct][in_list];
        if (members.names.empty())
            for_each_component(T{}, [&](std::string_view name, auto) {
                members.names.push_back(!size || !in_list ? name : name == "x" ? "w" : "h");
            });
        return members;
    }

    template <class Out> static void byte_array(Out& out, const std::vector<std::uint8_t>& bytes) {
        out.begin_array();
        for (const std::uint8_t b : bytes)
            out.u64(b);
        out.end_array();
    }

    template <class Out> bool string_scalar(Out& out, PyObject* value) {
        if (auto text = as_text(value)) {
            out.string(*text);
        } else if (auto bytes = as_byte_list(value)) {
            byte_array(out, *bytes);
        } else {
            QZ_LOG(log::Level::Warn, log::target::json,
                   str_cat("Not a valid value type found for string: ", string_form(value)));
            out.null();
        }
        return true;
    }

    template <class Out> bool string_list(Out& out, PyObject* value) {
        if (auto items = Sequence::of(value)) {
            if (whole_string_list(out, *items)) return true;
        }
        if (PyErr_Occurred()) drop_refusal();
        if (!PyList_Check(value)) {
            QZ_LOG(log::Level::Warn, log::target::json, "List data is mising");
            out.begin_array();
            out.end_array();
            return true;
        }
        out.begin_array();
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) break;
            if (auto text = as_text(item.get())) {
                out.string(*text);
            } else if (auto bytes = as_byte_list(item.get())) {
                byte_array(out, *bytes);
            } else {
                QZ_LOG(
                    log::Level::Warn, log::target::json,
                    str_cat("Not a valid value type found for string: ", string_form(item.get())));
            }
        }
        out.end_array();
        return true;
    }

    // A sequence all of whose items are texts, or all of whose items are byte lists.
    template <class Out> bool whole_string_list(Out& out, const Sequence& items) {
        std::vector<Ref> held;
        held.reserve(static_cast<std::size_t>(items.size()));
        std::vector<std::string_view> texts;
        bool all_texts = true;
        for (Py_ssize_t i = 0; i < items.size(); ++i) {
            held.push_back(items.item(i));
            if (!held.back()) return false;
            if (all_texts) {
                auto text = as_text(held.back().get());
                if (text)
                    texts.push_back(*text);
                else
                    all_texts = false;
            }
        }
        if (all_texts) {
            out.begin_array();
            for (const std::string_view text : texts)
                out.string(text);
            out.end_array();
            return true;
        }
        std::vector<std::vector<std::uint8_t>> lists;
        lists.reserve(held.size());
        for (const Ref& item : held) {
            auto bytes = as_byte_list(item.get());
            if (!bytes) return false;
            lists.push_back(std::move(*bytes));
        }
        out.begin_array();
        for (const auto& bytes : lists)
            byte_array(out, bytes);
        out.end_array();
        return true;
    }

    template <class Out> bool enum_scalar(Out& out, PyObject* value) {
        if (auto number = try_integer<std::int64_t>(value)) {
            out.i64(*number);
        } else if (PyErr_Occurred()) {
            return false;
        } else if (auto text = as_text(value)) {
            out.string(*text);
        } else {
            QZ_LOG(log::Level::Warn, log::target::json,
                   str_cat("Unexpected value: ", value_form(value), " within enum"));
            out.u64(0);
        }
        return true;
    }

    template <class Out> bool enum_list(Out& out, PyObject* value) {
        if (!require_list(value)) return false;
        out.begin_array();
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) break;
            if (auto number = try_integer<std::int64_t>(item.get())) {
                out.i64(*number);
            } else if (PyErr_Occurred()) {
                return false;
            } else if (auto text = as_text(item.get())) {
                out.string(*text);
            } else {
                QZ_LOG(
                    log::Level::Warn, log::target::json,
                    str_cat("Unexpected value: ", value_form(item.get()), " within enum vector"));
            }
        }
        out.end_array();
        return true;
    }

    template <class Out>
    bool class_scalar(Out& out, Nesting& nesting, const FieldDef& field, PyObject* value) {
        if (value == Py_None) {
            out.null();
            return true;
        }
        if (is_dynamic_object(value)) return nested(out, nesting, value);
        if (is_unknown_class(value)) return unknown(out, value);
        if (field.storage == Storage::Plain)
            QZ_LOG(log::Level::Warn, log::target::json,
                   str_cat("Unexpected value: ", value_form(value), " when expecting class"));
        out.null();
        return true;
    }

    template <class Out>
    bool class_list(Out& out, Nesting& nesting, const FieldDef& field, PyObject* value) {
        if (!require_list(value)) return false;
        out.begin_array();
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) break;
            if (is_dynamic_object(item.get())) {
                if (!nested(out, nesting, item.get())) return false;
            } else if (is_unknown_class(item.get())) {
                if (!unknown(out, item.get())) return false;
            } else if (field.storage != Storage::Plain) {
                out.null();
            } else {
                QZ_LOG(
                    log::Level::Warn, log::target::json,
                    str_cat("Unexpected value: ", value_form(item.get()), " within class vector"));
            }
        }
        out.end_array();
        return true;
    }

    template <class Out> bool nested(Out& out, Nesting& parent, PyObject* value) {
        Nesting nesting(parent, value, where);
        return nesting.entered() && object(out, nesting);
    }

    template <class Out> static bool unknown(Out& out, PyObject* value) {
        auto v = extract_unknown_class(value);
        if (!v) return false;
        out.begin_object();
        out.key("__unknown__");
        out.boolean(true);
        out.key("__class__");
        out.u64(v->class_id);
        out.key("data");
        byte_array(out, v->data);
        out.end_object();
        return true;
    }

    static constexpr std::size_t first_struct = static_cast<std::size_t>(FieldTag::Vector3D);
    Plans<JsonPlan> plans_;
    Members struct_members_[static_cast<std::size_t>(FieldTag::Color) - first_struct + 1][2];
};

} // namespace

PyObject* dynamic_class_to_json(PyObject* obj) {
    Nesting root(obj, where);
    if (!root.entered()) return nullptr;
    KeptBuffer buffer;
    json::Writer out(json::Layout::Pretty, buffer.get(), 4096);
    JsonExport exporter;
    if (!exporter.object(out, root)) return nullptr;
    return make_str(out.view()).release();
}

} // namespace qz::py
