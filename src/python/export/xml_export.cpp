#include "python/export/xml_export.hpp"

#include "classes/debug_text.hpp"
#include "classes/field_flags.hpp"
#include "core/decimal_text.hpp"
#include "core/float_text.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/quote.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/classes/value_classes.hpp"
#include "python/export/export_common.hpp"
#include "python/export/kept_buffer.hpp"
#include "python/export/str_builder.hpp"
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

using XmlName = xmlwriter::Writer::Name;
using XmlLeaf = xmlwriter::Writer::Leaf;

// A component of a value struct: a 32-bit float in plain positional form, an integer in
// decimal.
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
    } else {
        for_each_component<T>([&](auto i) {
            if (i != 0) out.push_back(',');
            append_component(out, component<i>(v));
        });
    }
}

class XmlExport;

// A saved field as the export writes it.
struct XmlField {
    FieldName name;
    // Its element, none when the field's name is no XML name: an element of it fails then.
    std::optional<XmlLeaf> leaf;
    std::optional<XmlName> element;
    // The definition an Enum or a BitFlags field refers to, null when the set lacks it.
    const EnumDef* enum_def = nullptr;
    const BitFlagsDef* bit_flags_def = nullptr;
    // Reads and writes the field: chosen once per class from its row of the field-type table
    // and its container.
    bool (*write)(XmlExport&, Nesting&, FieldReader&, const XmlField&) = nullptr;
};

// What the export knows of a class.
struct XmlPlan {
    ClassNames names;
    // ` Name="..."`, none when the class name holds a character XML does not allow.
    std::optional<std::string> name_attribute;
    std::vector<XmlField> fields;
};

// Writes dynamic objects as `Class` elements, each saved field as elements named after it.
class XmlExport {
  public:
    XmlExport(OutputBuffer& buffer, std::size_t reserve)
        : out_(buffer, reserve), objects_(*XmlName::of("Objects")), class_(*XmlName::of("Class")),
          name_(*XmlName::of("Name")) {
        out_.start(objects_);
    }

    // The document as a str, once it is finished; null with the Python error set when it
    // cannot be made.
    Ref finish() {
        out_.end();
        return hand_on() ? document_.finish() : Ref();
    }

    bool object(Nesting& nesting) {
        const XmlPlan* plan = plan_of(nesting.object());
        if (plan == nullptr) return false;
        out_.start(class_);
        if (!plan->name_attribute) {
            raise_message(PyExc_ValueError,
                          str_cat("the class name ", python_quoted(plan->names.class_name),
                                  " holds a character that XML does not allow"));
            return false;
        }
        out_.rendered_attribute(*plan->name_attribute);
        FieldReader fields(nesting.held());
        for (const XmlField& field : plan->fields) {
            if (nesting.stop()) return false;
            if (!field.write(*this, nesting, fields, field) || !between_elements()) return false;
        }
        out_.end();
        return true;
    }

  private:
    // Hands the text written so far on to the str once it has reached the size of a piece;
    // asked between two elements, where no character is split.
    bool between_elements() { return out_.view().size() < text_piece_size || hand_on(); }

    bool hand_on() {
        std::optional<Utf8Error> bad;
        if (!document_.append(out_.view(), &bad)) {
            // Option names are written as the definitions hold them, which need not be UTF-8.
            if (bad)
                raise_wrapped(WrappedError(bad->text()));
            else if (!PyErr_Occurred())
                raise_internal("a text piece could not be added");
            return false;
        }
        out_.discard_text();
        return true;
    }

    const XmlPlan* plan_of(const DynamicClass& object) {
        return plans_.of(
            object, [](const FieldDef& field) { return (field.flags & flags::SAVE) != 0; },
            [&](XmlPlan& plan) {
                plan.name_attribute =
                    xmlwriter::Writer::render_attribute(name_, plan.names.class_name);
                const ClassDefs& defs = object.defs->defs();
                for (const FieldName& name : plan.names.fields) {
                    XmlField& field = plan.fields.emplace_back();
                    field.name = name;
                    field.element = XmlName::of(name.text);
                    if (field.element) field.leaf.emplace(*field.element);
                    const FieldDef& def = *name.def;
                    visit_field_tag(def.field_type.tag, [&](auto row) {
                        using Row = decltype(row);
                        if constexpr (Row::category == FieldCategory::Option) {
                            const auto* found = Row::find(defs, def.field_type);
                            if constexpr (std::is_same_v<typename Row::Definition, EnumDef>)
                                field.enum_def = found;
                            else
                                field.bit_flags_def = found;
                        }
                        field.write = def.container != Container::Static
                                          ? &XmlExport::field<Row, true>
                                          : &XmlExport::field<Row, false>;
                    });
                }
                return true;
            });
    }

    template <class Row> static constexpr bool is_uuid() {
        if constexpr (Row::category == FieldCategory::Struct)
            return std::is_same_v<typename Row::Native, UUniqueID>;
        else
            return false;
    }

    // The elements of one field: its attribute read (for the types whose value is written) and
    // written by the rules of its category.
    template <class Row, bool List>
    static bool field(XmlExport& self, Nesting& nesting, FieldReader& fields,
                      const XmlField& field) {
        constexpr FieldCategory category = Row::category;
        if constexpr (category == FieldCategory::Unknown) {
            QZ_EXPORT_WARN(str_cat("Field type unknown within class: ", field.name.text));
            return true;
        } else if constexpr (is_uuid<Row>()) {
            QZ_EXPORT_WARN("Not yet implemented xml serialization for UUniqueID");
            return true;
        } else if constexpr (category == FieldCategory::Skipped) {
            return true;
        } else {
            Ref value = fields.read(field.name);
            if (!value) {
                if (category != FieldCategory::String || pending_stops_call()) return false;
                PyErr_Clear();
                QZ_EXPORT_WARN(str_cat("Field missing from class: ", field.name.text));
                return true;
            }
            if constexpr (category == FieldCategory::String) {
                return List ? self.string_list(nesting, field, value.get())
                            : self.string_item(nesting, field, value.get());
            } else if constexpr (category == FieldCategory::Option ||
                                 category == FieldCategory::Object) {
                // An enum, bit-flags or class value, alone or as an item of a list.
                const auto write = [&](PyObject* item, bool in_list) {
                    if constexpr (category == FieldCategory::Option)
                        return self.option_value<Row>(nesting, field, item, in_list);
                    else
                        return self.class_value(nesting, field, item, in_list);
                };
                if (!List) return write(value.get(), false);
                if (!require_list(value.get())) return false;
                for (Py_ssize_t i = 0;; ++i) {
                    Ref item = list_item(value.get(), i);
                    if (!item) return true;
                    if (nesting.stop() || !write(item.get(), true) || !self.between_elements())
                        return false;
                }
            } else if constexpr (List) {
                auto items = Sequence::of(value.get());
                if (!items) return false;
                for (Py_ssize_t i = 0;; ++i) {
                    if (nesting.stop()) return false;
                    // Read after that look: a signal's handler run by it may have shortened the
                    // list.
                    if (i >= items->size()) break;
                    Ref item = items->item(i);
                    if (!item || !self.converted<Row>(field, item.get()) ||
                        !self.between_elements())
                        return false;
                }
                return true;
            } else {
                return self.converted<Row>(field, value.get());
            }
        }
    }

    // The element of a field, or the failure for a field whose name is no XML name.
    const XmlLeaf* leaf_of(const XmlField& field) {
        if (field.leaf) return &*field.leaf;
        raise_message(PyExc_ValueError, str_cat("the field name ", python_quoted(field.name.text),
                                                " is not a valid XML name"));
        return nullptr;
    }

    // One element of the text; without text when the text is empty and not `kept`.
    bool element(const XmlField& field, std::string_view text, bool kept) {
        const XmlLeaf* leaf = leaf_of(field);
        if (leaf == nullptr) return false;
        if (!kept && text.empty()) {
            out_.empty_leaf(*leaf);
            return true;
        }
        if (out_.leaf(*leaf, text)) return true;
        raise_message(PyExc_ValueError,
                      str_cat("the value of field ", python_quoted(field.name.text),
                              " holds a character that XML does not allow"));
        return false;
    }

    // A value of a type that converts or stops the export, alone or as a list item.
    template <class Row> bool converted(const XmlField& field, PyObject* value) {
        if constexpr (Row::category == FieldCategory::WString) {
            auto v = to_text(value);
            return v && element(field, *v, false);
        } else if constexpr (Row::category == FieldCategory::Bool) {
            auto v = to_bool(value);
            if (!v) return false;
            const XmlLeaf* leaf = leaf_of(field);
            if (leaf == nullptr) return false;
            out_.plain_leaf(*leaf, *v ? "1" : "0");
            return true;
        } else {
            using T = typename Row::Native;
            std::optional<T> v;
            if constexpr (Row::category == FieldCategory::Integer) {
                v = to_integer<T>(value);
            } else if constexpr (Row::category == FieldCategory::Float) {
                if (auto d = to_double(value)) v = static_cast<T>(*d);
            } else {
                static_assert(Row::category == FieldCategory::Struct);
                v = extract_value<T>(value);
            }
            if (!v) return false;
            const XmlLeaf* leaf = leaf_of(field);
            if (leaf == nullptr) return false;
            if constexpr (Row::category == FieldCategory::Integer) {
                constexpr std::string_view prefix = Row::tag == FieldTag::Gid ? "GID:" : "";
                out_.plain_leaf(*leaf, prefix.size() + 21, [&](char* at) {
                    std::memcpy(at, prefix.data(), prefix.size());
                    at += prefix.size();
                    if (*v < 0) *at++ = '-';
                    return at + write_decimal(at, *v < 0 ? std::uint64_t{0} -
                                                               static_cast<std::uint64_t>(*v)
                                                         : static_cast<std::uint64_t>(*v));
                });
            } else {
                text_.clear();
                if constexpr (Row::category == FieldCategory::Float)
                    append_plain(text_, *v);
                else
                    append_struct_text(text_, *v);
                out_.plain_leaf(*leaf, text_);
            }
            return true;
        }
    }

    bool string_item(Nesting& nesting, const XmlField& field, PyObject* value) {
        if (auto text = as_text(value)) return element(field, *text, false);
        if (PyErr_Occurred()) return false;
        if (as_byte_list(value, nesting)) {
            QZ_EXPORT_WARN("String data is not a valid UTF-8 string, skipping for now");
            return true;
        }
        if (PyErr_Occurred()) return false;
        QZ_EXPORT_WARN(str_cat("Not a valid value type found for string: ", string_form(value)));
        return true;
    }

    bool string_list(Nesting& nesting, const XmlField& field, PyObject* value) {
        if (!PyList_Check(value)) {
            QZ_EXPORT_WARN("List data is mising");
            return true;
        }
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) return true;
            if (nesting.stop() || !string_item(nesting, field, item.get()) || !between_elements())
                return false;
        }
    }

    // An enum or bit-flags value, alone or as a list item: a number by the options it names, a
    // text as it is.
    template <class Row>
    bool option_value(Nesting& nesting, const XmlField& field, PyObject* value, bool in_list) {
        const ClassDefs& defs = nesting.object().defs->defs();
        if (auto number = try_integer<std::int64_t>(value)) {
            if constexpr (std::is_same_v<typename Row::Definition, EnumDef>)
                return enum_number(defs, field.enum_def, field, *number);
            else
                return flags_number(defs, field.bit_flags_def, field, *number, in_list);
        }
        if (PyErr_Occurred()) return false;
        return option_text(field, value);
    }

    // An option name given as it is, or the warning for a value that is neither a number nor
    // a text.
    bool option_text(const XmlField& field, PyObject* value) {
        if (auto text = as_text(value)) return element(field, *text, true);
        if (PyErr_Occurred()) return false;
        QZ_EXPORT_WARN(str_cat("Unexpected value: ", value_form(value), " within enum"));
        return true;
    }

    // The name of the first option of that number.
    bool enum_number(const ClassDefs& defs, const EnumDef* def, const XmlField& field,
                     std::int64_t number) {
        if (def == nullptr) return true;
        for (const EnumOption& option : def->options) {
            const EnumInt* v = std::get_if<EnumInt>(&option.value);
            if (v == nullptr || v->value() != number) continue;
            if (auto text = defs.name_of(option.name)) return element(field, *text, true);
            QZ_EXPORT_WARN(str_cat("Unexpected value: ", fmt_enum_option_value(option.value), "(",
                                   debug_name(defs, def->name), ") within enum"));
            return true;
        }
        return true;
    }

    // The names of every option whose bits hold all those of the number, joined by "|".
    bool flags_number(const ClassDefs& defs, const BitFlagsDef* def, const XmlField& field,
                      std::int64_t number, bool in_list) {
        if (def == nullptr) {
            if (in_list)
                QZ_EXPORT_WARN(str_cat("Attempted to find a bitflag enum with no data: ",
                                       field.name.def->field_type.first));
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
                QZ_EXPORT_WARN(str_cat("Unexpected value: ", fmt_enum_option_value(option.value),
                                       " within enum"));
            }
        }
        return element(field, text_, true);
    }

    bool class_value(Nesting& nesting, const XmlField& field, PyObject* value, bool in_list) {
        if (value == Py_None && !in_list) return true;
        if (is_dynamic_object(value)) {
            if (leaf_of(field) == nullptr) return false;
            out_.start(*field.element);
            Nesting inner(nesting, value, where);
            if (!inner.entered() || !object(inner)) return false;
            out_.end();
            return true;
        }
        if (is_unknown_class(value) || field.name.def->storage != Storage::Plain)
            return element(field, {}, false);
        if (in_list)
            QZ_EXPORT_WARN(
                str_cat("Unexpected value: ", value_form(value), " within class vector"));
        else
            QZ_EXPORT_WARN(
                str_cat("Unexpected value: ", value_form(value), " when expecting class"));
        return true;
    }

    xmlwriter::Writer out_;
    // The document's text so far, but for what is still in the writer.
    StrBuilder document_;
    const XmlName objects_, class_, name_;
    Plans<XmlPlan, PyDefs::ExportSlot::Xml> plans_;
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
    return exporter.finish().release();
}

} // namespace qz::py
