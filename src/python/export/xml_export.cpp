#include "python/export/xml_export.hpp"

#include "classes/debug_text.hpp"
#include "classes/field_flags.hpp"
#include "core/debug_string.hpp"
#include "core/float_text.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "core/uuid_text.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/quote.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/classes/value_classes.hpp"
#include "python/export/export_common.hpp"
#include "python/export/export_types.hpp"
#include "python/export/kept_buffer.hpp"
#include "xmlwriter/writer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qz::py {

namespace {

using namespace exporting;

constexpr const char* where = " while exporting an object to XML";

void warn(std::string_view message) {
    QZ_LOG(log::Level::Warn, log::target::json, message);
}

template <class T> void append_component(std::string& out, T v) {
    if constexpr (std::is_same_v<T, float>)
        append_plain(out, v);
    else
        append_int(out, v);
}

// "1,2.5,-3"; a colour as its alpha, red, green and blue bytes in hexadecimal, "FF010203".
template <class T> void append_struct_text(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, Color>) {
        for (const std::uint8_t byte : {v.a, v.r, v.g, v.b}) {
            out.push_back(hex_digit_upper(byte >> 4));
            out.push_back(hex_digit_upper(byte));
        }
    } else if constexpr (std::is_same_v<T, UUniqueID>) {
        append_uuid_text(out, v.inner); // the export never writes one; its warning stands instead
    } else {
        bool first = true;
        for_each_component(v, [&](std::string_view, auto c) {
            if (!first) out.push_back(',');
            first = false;
            append_component(out, c);
        });
    }
}

// Writes dynamic objects as `Class` elements, each saved field as elements named after it.
class XmlExport {
  public:
    XmlExport(OutputBuffer& buffer, std::size_t reserve)
        : out_(buffer, reserve), objects_(*XmlName::of("Objects")), class_(*XmlName::of("Class")),
          name_(*XmlName::of("Name")) {
        out_.start(objects_);
    }

    // The document, finished; it lives as long as the exporter.
    std::string_view finish() {
        out_.end();
        return out_.view();
    }

    bool object(Nesting& nesting) {
        const Plan* plan = plans_.of(
            nesting.object(),
            [](const FieldDef& field) { return (field.flags & flags::SAVE) != 0; },
            [](Plan& plan) {
                for (const FieldName& field : plan.names.fields)
                    plan.fields.push_back({field, XmlName::of(field.text)});
                return true;
            });
        if (plan == nullptr) return false;
        out_.start(class_);
        if (!out_.attribute(name_, plan->names.class_name)) {
            raise_message(PyExc_ValueError,
                          str_cat("the class name ", python_quoted(plan->names.class_name),
                                  " holds a character that XML does not allow"));
            return false;
        }
        FieldReader fields(nesting.held());
        for (const XmlField& field : plan->fields)
            if (!this->field(nesting, fields, field)) return false;
        out_.end();
        return true;
    }

  private:
    using XmlName = xmlwriter::Writer::Name;

    // A saved field with its element name, none when the field's name is no XML name.
    struct XmlField : FieldName {
        std::optional<XmlName> element;
    };
    struct Plan {
        ClassNames names;
        std::vector<XmlField> fields;
    };

    bool field(Nesting& nesting, FieldReader& fields, const XmlField& name) {
        const FieldDef& field = *name.def;
        const FieldTag tag = field.field_type.tag;
        switch (tag) {
        case FieldTag::Unknown:
            warn_lazily([&] { return str_cat("Field type unknown within class: ", name.text); });
            return true;
        case FieldTag::UUniqueID:
            warn("Not yet implemented xml serialization for UUniqueID");
            return true;
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
        case FieldTag::TessikNameIndices:
            return true;
        default:
            break;
        }
        Ref value = fields.read(name);
        if (!value) {
            if (tag != FieldTag::String) return false;
            drop_refusal();
            warn_lazily([&] { return str_cat("Field missing from class: ", name.text); });
            return true;
        }
        const bool is_list = field.container != Container::Static;
        if (tag == FieldTag::String)
            return is_list ? string_list(name, value.get()) : string_item(name, value.get());
        if (tag == FieldTag::Enum || tag == FieldTag::BitFlags || tag == FieldTag::Class) {
            if (!is_list) return choice(nesting, field, name, value.get(), false);
            if (!require_list(value.get())) return false;
            for (Py_ssize_t i = 0;; ++i) {
                Ref item = list_item(value.get(), i);
                if (!item) return true;
                if (!choice(nesting, field, name, item.get(), true)) return false;
            }
        }
        if (!is_list) return plain(tag, name, value.get());
        auto items = Sequence::of(value.get());
        if (!items) return false;
        for (Py_ssize_t i = 0; i < items->size(); ++i) {
            Ref item = items->item(i);
            if (!item || !plain(tag, name, item.get())) return false;
        }
        return true;
    }

    template <class F> static void warn_lazily(F&& message) {
        QZ_LOG(log::Level::Warn, log::target::json, message());
    }

    bool start_element(const XmlField& name) {
        if (name.element) {
            out_.start(*name.element);
            return true;
        }
        raise_message(PyExc_ValueError, str_cat("the field name ", python_quoted(name.text),
                                                " is not a valid XML name"));
        return false;
    }

    // One element named after the field; without text when the text is empty and not `kept`.
    bool element(const XmlField& name, std::string_view text, bool kept) {
        if (!start_element(name)) return false;
        if ((kept || !text.empty()) && !out_.text(text)) {
            raise_message(PyExc_ValueError, str_cat("the value of field ", python_quoted(name.text),
                                                    " holds a character that XML does not allow"));
            return false;
        }
        out_.end();
        return true;
    }

    // A value of one of the types that convert or stop the export, alone or as a list item.
    bool plain(FieldTag tag, const XmlField& name, PyObject* value) {
        text_.clear();
        if (!value_text(tag, value)) return false;
        return element(name, text_, false);
    }

    bool value_text(FieldTag tag, PyObject* value) {
        if (is_integer_tag(tag)) {
            if (tag == FieldTag::Gid) text_.append("GID:");
            return with_integer_type(tag,
                                     [&](auto type) { return integer<decltype(type)>(value); });
        }
        switch (tag) {
        case FieldTag::F32:
        case FieldTag::F64: {
            auto v = to_double(value);
            if (!v) return false;
            if (tag == FieldTag::F32)
                append_plain(text_, static_cast<float>(*v));
            else
                append_plain(text_, *v);
            return true;
        }
        case FieldTag::Bool: {
            auto v = to_bool(value);
            if (!v) return false;
            text_.push_back(*v ? '1' : '0');
            return true;
        }
        case FieldTag::WString: {
            auto v = to_text(value);
            if (!v) return false;
            text_.append(*v);
            return true;
        }
        default:
            return with_struct_type(tag, [&](auto type) {
                auto v = extract_value<decltype(type)>(value);
                if (!v) return false;
                append_struct_text(text_, *v);
                return true;
            });
        }
    }

    template <class T> bool integer(PyObject* value) {
        auto v = to_integer<T>(value);
        if (!v) return false;
        append_int(text_, *v);
        return true;
    }

    bool string_item(const XmlField& name, PyObject* value) {
        if (auto text = as_text(value)) return element(name, *text, false);
        if (as_byte_list(value))
            warn("String data is not a valid UTF-8 string, skipping for now");
        else
            warn_lazily([&] {
                return str_cat("Not a valid value type found for string: ", string_form(value));
            });
        return true;
    }

    bool string_list(const XmlField& name, PyObject* value) {
        if (!PyList_Check(value)) {
            warn("List data is mising");
            return true;
        }
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) return true;
            if (!string_item(name, item.get())) return false;
        }
    }

    // An enum, bit-flags or class value, alone or as a list item.
    bool choice(Nesting& nesting, const FieldDef& field, const XmlField& name, PyObject* value,
                bool in_list) {
        const ClassDefs& defs = nesting.object().defs->defs();
        switch (field.field_type.tag) {
        case FieldTag::Enum:
            if (auto number = try_integer<std::int64_t>(value))
                return enum_number(defs, field, name, *number);
            return !PyErr_Occurred() && option_text(name, value);
        case FieldTag::BitFlags:
            if (auto number = try_integer<std::int64_t>(value))
                return flags_number(defs, field, name, *number, in_list);
            return !PyErr_Occurred() && option_text(name, value);
        default:
            return class_value(nesting, field, name, value, in_list);
        }
    }

    // An option name given as it is, or the warning for a value that is neither a number nor
    // a text.
    bool option_text(const XmlField& name, PyObject* value) {
        if (auto text = as_text(value)) return element(name, *text, true);
        warn_lazily(
            [&] { return str_cat("Unexpected value: ", value_form(value), " within enum"); });
        return true;
    }

    // The name of the first option of that number.
    bool enum_number(const ClassDefs& defs, const FieldDef& field, const XmlField& name,
                     std::int64_t number) {
        const EnumDef* def = defs.enum_by_id(field.field_type.first);
        if (def == nullptr) return true;
        for (const EnumOption& option : def->options) {
            const EnumInt* v = std::get_if<EnumInt>(&option.value);
            if (v == nullptr || v->value() != number) continue;
            if (auto text = defs.name_of(option.name)) return element(name, *text, true);
            warn_lazily([&] {
                return str_cat("Unexpected value: ", fmt_enum_option_value(option.value), "(",
                               debug_name(defs, def->name), ") within enum");
            });
            return true;
        }
        return true;
    }

    // The names of every option whose bits hold all those of the number, joined by "|".
    bool flags_number(const ClassDefs& defs, const FieldDef& field, const XmlField& name,
                      std::int64_t number, bool in_list) {
        const BitFlagsDef* def = defs.bit_flags_by_index(field.field_type.first);
        if (def == nullptr) {
            if (in_list)
                warn_lazily([&] {
                    return str_cat("Attempted to find a bitflag enum with no data: ",
                                   field.field_type.first);
                });
            return true;
        }
        text_.clear();
        for (const EnumOption& option : def->options) {
            const EnumInt* v = std::get_if<EnumInt>(&option.value);
            if (v == nullptr || (number & ~v->value()) != 0) continue;
            if (auto text = defs.name_of(option.name)) {
                if (!text_.empty()) text_.push_back('|');
                text_.append(*text);
            } else {
                warn_lazily([&] {
                    return str_cat("Unexpected value: ", fmt_enum_option_value(option.value),
                                   " within enum");
                });
            }
        }
        return element(name, text_, true);
    }

    bool class_value(Nesting& nesting, const FieldDef& field, const XmlField& name, PyObject* value,
                     bool in_list) {
        if (value == Py_None && !in_list) return true;
        if (is_dynamic_object(value)) {
            if (!start_element(name)) return false;
            Nesting inner(nesting, value, where);
            if (!inner.entered() || !object(inner)) return false;
            out_.end();
            return true;
        }
        if (is_unknown_class(value) || field.storage != Storage::Plain)
            return element(name, {}, false);
        warn_lazily([&] {
            return str_cat("Unexpected value: ", value_form(value),
                           in_list ? " within class vector" : " when expecting class");
        });
        return true;
    }

    xmlwriter::Writer out_;
    const XmlName objects_, class_, name_;
    Plans<Plan> plans_;
    // The text of the value being written.
    std::string text_;
};

} // namespace

PyObject* dynamic_class_to_xml(PyObject* obj) {
    Nesting root(obj, where);
    if (!root.entered()) return nullptr;
    KeptBuffer buffer;
    XmlExport exporter(buffer.get(), 4096);
    if (!exporter.object(root)) return nullptr;
    const std::string_view text = exporter.finish();
    // Option names are written as the definitions hold them, which need not be UTF-8.
    Ref str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
    if (!str && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        PyErr_Clear();
        if (auto bad = check_utf8(text)) return raise_wrapped(WrappedError(bad->text()));
    }
    return str.release();
}

} // namespace qz::py
