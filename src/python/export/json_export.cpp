#include "python/export/json_export.hpp"

#include "core/debug_string.hpp"
#include "core/decimal_text.hpp"
#include "core/float_text.hpp"
#include "core/text.hpp"
#include "core/uuid_text.hpp"
#include "python/binding/convert.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/classes/value_classes.hpp"
#include "python/export/export_common.hpp"
#include "python/export/kept_buffer.hpp"
#include "python/export/str_builder.hpp"

#include "json/tree_builder.hpp"
#include "json/writer.hpp"
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qz::py {

namespace {

using namespace exporting;

constexpr const char* where = " while exporting an object to JSON";

// A member key as the text writer writes it, the comma before it included, in a slot padded
// with blanks so that a short one is copied as one block of a size the compiler sees.
class RenderedKey {
  public:
    static constexpr std::size_t block = 32;

    // `slot` holds the key and then blanks, `room()` bytes in all.
    RenderedKey(const char* slot, std::size_t size) : slot_(slot), size_(size) {}
    std::string_view text() const noexcept { return {slot_, size_}; }
    // What `copy` may write.
    std::size_t room() const noexcept { return std::max(size_, block); }
    // Writes the key at `at`, which has `room()` bytes, and gives its end.
    QZ_JSON_HOT char* copy(char* at) const noexcept {
        if (size_ <= block) [[likely]]
            std::memcpy(at, slot_, block);
        else
            std::memcpy(at, slot_, size_);
        return at + size_;
    }

  private:
    const char* slot_;
    std::size_t size_;
};

// The keys of one kind of object at one depth, their slots side by side in one text.
struct KeySet {
    json::Text slots;
    std::vector<RenderedKey> keys;
};

// Member keys as the text writer writes them, each as one copy: rendered for every depth they
// are met at, the first time. With a class name, the first key comes with its value, the name
// as a string: the whole member is one copy. Nothing is allocated before a depth is met, since
// an export makes one of these per kind of value struct whether it meets them or not.
class RenderedKeys {
  public:
    // The keys of `names` for members of the innermost object of `out`.
    QZ_JSON_HOT const std::vector<RenderedKey>& at(const json::Writer& out,
                                                   const std::vector<std::string_view>& names,
                                                   const std::optional<std::string_view>& name) {
        const std::size_t depth = out.depth();
        // Objects of one class mostly sit at a depth or two, and a value struct at as many.
        if (depth < by_depth_.size() && by_depth_[depth] != nullptr) [[likely]]
            return *by_depth_[depth];
        return render(out, names, name);
    }

  private:
    const std::vector<RenderedKey>& render(const json::Writer& out,
                                           const std::vector<std::string_view>& names,
                                           const std::optional<std::string_view>& name) {
        const std::size_t depth = out.depth();
        json::Writer text(json::Layout::Pretty, names.size() * (RenderedKey::block + 2 * depth));
        std::vector<std::size_t> sizes;
        sizes.reserve(names.size());
        for (const std::string_view key : names) {
            const std::size_t start = text.view().size();
            out.render_key(text, key, depth,
                           name && sizes.empty() ? name : std::optional<std::string_view>());
            const std::size_t size = text.view().size() - start;
            sizes.push_back(size);
            if (size < RenderedKey::block) {
                char* pad = text.raw_room(RenderedKey::block - size);
                std::memset(pad, ' ', RenderedKey::block - size);
                text.raw_end(pad + RenderedKey::block - size);
            }
        }
        // A unique_ptr keeps the keys of one depth in place while deeper ones are added: an
        // object nested in another of its class renders its own while the outer one writes.
        KeySet& set = *sets_.emplace_back(std::make_unique<KeySet>());
        set.slots = text.take();
        const char* slot = set.slots.view().data();
        set.keys.reserve(sizes.size());
        for (const std::size_t size : sizes) {
            set.keys.emplace_back(slot, size);
            slot += set.keys.back().room();
        }
        if (depth >= by_depth_.size()) by_depth_.resize(depth + 1);
        return *(by_depth_[depth] = &set.keys);
    }

    std::vector<std::unique_ptr<KeySet>> sets_;
    std::vector<const std::vector<RenderedKey>*> by_depth_;
};

// The members of one kind of object: its keys in order, rendered as the text writer needs them,
// and for a dynamic object the class name, the value of the first.
struct Members {
    std::vector<std::string_view> names;
    std::optional<std::string_view> class_name;
    RenderedKeys rendered;
};

// Writes member `i` of `members`: one copy into the text, the name itself into a tree.
class KeyWriter {
  public:
    KeyWriter(json::Writer& out, Members& members)
        : keys_(&members.rendered.at(out, members.names, members.class_name)) {}
    KeyWriter(json::TreeBuilder&, Members& members) : members_(&members) {}
    QZ_JSON_HOT void operator()(json::Writer& out, std::size_t i) const {
        out.rendered_key((*keys_)[i].text());
    }
    void operator()(json::TreeBuilder& out, std::size_t i) const { out.key(members_->names[i]); }
    // The keys for the text, each with the comma before it.
    const std::vector<RenderedKey>& rendered() const { return *keys_; }
    // The first member with the class name as its value.
    QZ_JSON_HOT void class_member(json::Writer& out) const {
        out.rendered_member((*keys_)[0].text());
    }
    void class_member(json::TreeBuilder& out) const {
        out.key(members_->names[0]);
        out.string(*members_->class_name);
    }

  private:
    const std::vector<RenderedKey>* keys_ = nullptr;
    const Members* members_ = nullptr;
};

// Numbers of a run that the text writer writes straight into its buffer take at most this.
constexpr std::size_t most_number_text = std::max<std::size_t>(20, max_json_number);
// Items of a list written between two looks at whether the export must end.
constexpr std::size_t run_length = 4096;

class JsonExport;

// How one field of a class is read and written, into the text or into a tree; chosen once per
// class from the field's row of the traits table and its container.
// The field's key is member `i` of `key`.
template <class Out>
using FieldWriter = bool (*)(JsonExport&, Out&, Nesting&, FieldReader&, const FieldName&,
                             const KeyWriter& key, std::size_t i);

struct JsonField {
    FieldName name;
    FieldWriter<json::Writer> to_text = nullptr;
    FieldWriter<json::TreeBuilder> to_tree = nullptr;
};

// What the export knows of a class.
struct JsonPlan {
    ClassNames names;
    std::vector<JsonField> fields;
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
    // `defs` is the root object's set.
    explicit JsonExport(const PyDefs& defs) : struct_members_(&kept_struct_members(defs)) {}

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

    // The text of the whole export, once the last of it has been handed on.
    Ref finish(json::Writer& out) {
        if (!text_.append(out.view())) return Ref();
        return text_.finish();
    }

  private:
    // Hands the text written so far on to the str once it has reached the size of a piece;
    // asked between two values, where no character is split.
    template <class Out> bool between_values(Out& out) {
        if constexpr (std::is_same_v<Out, json::Writer>) {
            if (out.view().size() >= text_piece_size) [[unlikely]] {
                if (!text_.append(out.view())) return false;
                out.discard_text();
            }
            text_.warm(out.view().size());
        }
        return true;
    }

    JsonPlan* plan_of(const DynamicClass& object) {
        return plans_.of(
            object, [](const FieldDef&) { return true; },
            [&](JsonPlan& plan) {
                plan.members.names.reserve(plan.names.fields.size() + 1);
                plan.members.names.push_back("__class__");
                plan.members.class_name = plan.names.class_name;
                plan.fields.reserve(plan.names.fields.size());
                for (const FieldName& field : plan.names.fields) {
                    plan.members.names.push_back(field.text);
                    plan.fields.push_back({field, writer_of<json::Writer>(*field.def),
                                           writer_of<json::TreeBuilder>(*field.def)});
                }
                // "__class__" first: a field of that name, or two fields of one name, is a
                // repeat among the names.
                std::vector<std::string_view> names = plan.members.names;
                std::sort(names.begin(), names.end());
                plan.streams = std::adjacent_find(names.begin(), names.end()) == names.end();
                return true;
            });
    }

    template <class Out> static FieldWriter<Out> writer_of(const FieldDef& def) {
        return visit_field_tag(def.field_type.tag, [&](auto row) -> FieldWriter<Out> {
            using Row = decltype(row);
            if (def.container != Container::Static) return &JsonExport::field<Row, true, Out>;
            return &JsonExport::field<Row, false, Out>;
        });
    }

    template <class Out> bool members(Out& out, Nesting& nesting, JsonPlan& plan) {
        out.begin_object();
        const KeyWriter key(out, plan.members);
        key.class_member(out);
        FieldReader fields(nesting.held());
        for (std::size_t i = 0; i < plan.fields.size(); ++i) {
            if (nesting.stop()) return false;
            const JsonField& field = plan.fields[i];
            FieldWriter<Out> write;
            if constexpr (std::is_same_v<Out, json::Writer>)
                write = field.to_text;
            else
                write = field.to_tree;
            if (!write(*this, out, nesting, fields, field.name, key, i + 1) || !between_values(out))
                return false;
        }
        out.end_object();
        return true;
    }

    // One member: the field's attribute read (for the types that have a value) and written by
    // the rules of its category. A number or a boolean goes into the text with its key as one
    // piece, once it has converted; any other value follows its key.
    template <class Row, bool List, class Out>
    static bool field(JsonExport& self, Out& out, Nesting& nesting, FieldReader& fields,
                      const FieldName& name, const KeyWriter& key, std::size_t i) {
        constexpr FieldCategory category = Row::category;
        constexpr bool one_piece = std::is_same_v<Out, json::Writer> && !List && is_scalar_run<Row>;
        if constexpr (!one_piece) key(out, i);
        if constexpr (category == FieldCategory::Unknown) {
            QZ_EXPORT_WARN(str_cat("Unknown value: ", debug_name(name.text), " within class."));
            out.null();
            return true;
        } else if constexpr (category == FieldCategory::Skipped) {
            QZ_EXPORT_WARN(
                str_cat("Cannot serialize SerializePair or SerializeMap types yet: ", name.text));
            out.null();
            return true;
        } else {
            Ref value = fields.read(name);
            if (!value) {
                if (category != FieldCategory::String || pending_stops_call()) return false;
                PyErr_Clear();
                QZ_EXPORT_WARN(str_cat("Field missing from class: ", name.text));
                out.null();
                return true;
            }
            if constexpr (category == FieldCategory::String)
                return List ? self.string_list(out, nesting, value.get())
                            : self.string_scalar(out, nesting, value.get());
            else if constexpr (category == FieldCategory::Option)
                return List ? self.option_list(out, nesting, value.get())
                            : self.option_scalar(out, value.get());
            else if constexpr (category == FieldCategory::Object)
                return List ? self.class_list(out, nesting, *name.def, value.get())
                            : self.class_scalar(out, nesting, *name.def, value.get());
            else if constexpr (List)
                return self.converted_list<Row>(out, nesting, value.get());
            else if constexpr (one_piece)
                return scalar_member<Row>(out, value.get(), key.rendered()[i]);
            else
                return self.converted<Row, false>(out, value.get());
        }
    }

    // A member whose value is a number or a boolean, its key and its text in one piece.
    template <class Row>
    static bool scalar_member(json::Writer& out, PyObject* value, const RenderedKey& key) {
        // Exact values first, read in place: an optional in between would cost a trip through
        // memory that the compiler does not avoid.
        if (char* end = scalar_text<Row>(
                value, key.copy(out.raw_room(key.room() + most_number_text)))) [[likely]] {
            out.raw_end(end);
            return true;
        }
        using T = typename Row::Native;
        const auto v = [&] {
            if constexpr (Row::category == FieldCategory::Bool)
                return to_bool(value);
            else if constexpr (Row::category == FieldCategory::Integer)
                return to_integer<T>(value);
            else
                return to_double(value);
        }();
        if (!v) return false;
        char* at = key.copy(out.raw_room(key.room() + most_number_text));
        out.raw_end(scalar_value_text<Row>(at, *v));
        return true;
    }

    // The text of a number or a boolean of the row's type at `at`, which has
    // `most_number_text` bytes, and its end.
    template <class Row, class V> static char* scalar_value_text(char* at, V v) {
        if constexpr (Row::category == FieldCategory::Bool)
            return json::boolean_text(at, v);
        else if constexpr (Row::category == FieldCategory::Integer)
            return component_text(at, v);
        else // not finite: null, as the float rule writes it
            return write_json_f64(at, static_cast<typename Row::Native>(v));
    }

    // A value of a type that converts or stops the export, alone or as an item of a list.
    template <class Row, bool Item, class Out> bool converted(Out& out, PyObject* value) {
        if constexpr (Row::category == FieldCategory::WString) {
            auto v = to_text(value);
            if (!v) return false;
            out.string(*v);
        } else if constexpr (Row::category == FieldCategory::Bool) {
            auto v = to_bool(value);
            if (!v) return false;
            out.boolean(*v);
        } else {
            using T = typename Row::Native;
            if constexpr (Row::category == FieldCategory::Integer) {
                auto v = to_integer<T>(value);
                if (!v) return false;
                if constexpr (std::is_signed_v<T>)
                    out.i64(*v);
                else
                    out.u64(*v);
            } else if constexpr (Row::category == FieldCategory::Float) {
                auto v = to_double(value);
                if (!v) return false;
                number(out, static_cast<T>(*v));
            } else if constexpr (std::is_same_v<T, UUniqueID>) {
                auto v = extract_value<T>(value);
                if (!v) return false;
                std::string text;
                append_uuid_text(text, v->inner);
                out.string(text);
            } else {
                static_assert(Row::category == FieldCategory::Struct);
                auto v = extract_value<T>(value);
                if (!v) return false;
                value_struct<Row, Item>(out, *v);
            }
        }
        return true;
    }

    // A list of a type that converts or stops the export: any sequence but a str.
    template <class Row, class Out>
    bool converted_list(Out& out, Nesting& nesting, PyObject* value) {
        auto items = Sequence::of(value);
        if (!items) return false;
        out.begin_array();
        Py_ssize_t i = 0;
        if constexpr (std::is_same_v<Out, json::Writer> && is_scalar_run<Row>) {
            if (PyObject* list = items->exact_list())
                if (!scalar_run<Row>(out, nesting, list, i, items->size())) return false;
        }
        for (;; ++i) {
            if (nesting.stop()) return false;
            // Read after that look: a signal's handler run by it may have shortened the list.
            if (i >= items->size()) break;
            Ref item = items->item(i);
            if (!item || !converted<Row, true>(out, item.get()) || !between_values(out))
                return false;
        }
        out.end_array();
        return true;
    }

    template <class Row>
    static constexpr bool is_scalar_run =
        Row::category == FieldCategory::Integer || Row::category == FieldCategory::Float ||
        Row::category == FieldCategory::Bool;

    // The items of an exact list of numbers or booleans, written straight into the text while
    // they are exact ints, floats or bools: converting those runs no Python code, so an item
    // stays in the list while it is read in place. Stops at the first other item, with `i` at
    // it, for the general path; false when the export must end. `size` is the list's length
    // when the export came to it: a list that grows meanwhile is read no further.
    template <class Row>
    bool scalar_run(json::Writer& out, Nesting& nesting, PyObject* list, Py_ssize_t& i,
                    Py_ssize_t size) {
        while (i < size) {
            if (nesting.stop(std::min<std::size_t>(run_length, size - i))) return false;
            // A signal's handler run by that look may have shortened the list. Its length is
            // read in place, not through a call: most lists are short, and this is once each.
            size = std::min(size, Py_SIZE(list));
            if (i >= size) return true;
            const std::size_t count = std::min<std::size_t>(run_length, size - i);
            const Py_ssize_t first = i;
            bool other = false;
            out.elements(count, most_number_text, [&](std::size_t k, char* at) -> char* {
                PyObject* item = PyList_GetItem(list, first + static_cast<Py_ssize_t>(k));
                char* end = scalar_text<Row>(item, at);
                if (end == nullptr)
                    other = true;
                else
                    ++i;
                return end;
            });
            if (other) return true;
            if (!between_values(out)) return false;
        }
        return true;
    }

    // The text of an exact value of the row's type, or null for any other item.
    template <class Row> static char* scalar_text(PyObject* item, char* at) {
        using T = typename Row::Native;
        if constexpr (Row::category == FieldCategory::Bool) {
            if (item != Py_True && item != Py_False) return nullptr;
            return scalar_value_text<Row>(at, item == Py_True);
        } else if constexpr (Row::category == FieldCategory::Integer) {
            if (!Py_IS_TYPE(item, &PyLong_Type)) return nullptr;
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
            if (overflow != 0 || !std::in_range<T>(v)) return nullptr;
            return scalar_value_text<Row>(at, v);
        } else {
            if (!Py_IS_TYPE(item, &PyFloat_Type)) return nullptr;
            return scalar_value_text<Row>(at, PyFloat_AsDouble(item));
        }
    }

    // The float rule: a number, or null when not finite.
    template <class Out> static void number(Out& out, double v) {
        if (std::isfinite(v))
            out.f64(v);
        else
            out.null();
    }

    template <class Row, bool Item, class Out, class T> void value_struct(Out& out, const T& v) {
        out.begin_object();
        const KeyWriter key(out, struct_members<Row, Item>());
        if constexpr (std::is_same_v<Out, json::Writer>) {
            // The first member through the writer, which places it; the others are numbers
            // between keys rendered ahead, so they take one check for room.
            key(out, 0);
            component_value(out, component<0>(v));
            const std::vector<RenderedKey>& keys = key.rendered();
            std::size_t most = 0;
            for (std::size_t i = 1; i < keys.size(); ++i)
                most += keys[i].room() + most_number_text;
            char* at = out.raw_room(most);
            for_each_component<T>([&](auto i) {
                if constexpr (i != 0) at = component_text(keys[i].copy(at), component<i>(v));
            });
            out.raw_end(at);
        } else {
            for_each_component<T>([&](auto i) {
                key(out, i);
                component_value(out, component<i>(v));
            });
        }
        out.end_object();
    }

    template <class Out, class C> static void component_value(Out& out, C c) {
        if constexpr (std::is_same_v<C, float>)
            number(out, c);
        else if constexpr (std::is_signed_v<C>)
            out.i64(c);
        else
            out.u64(c);
    }

    // What `component_value` writes, at `at`; gives the end.
    template <class C> static char* component_text(char* at, C c) {
        if constexpr (std::is_same_v<C, float>) {
            // Not finite: null, as the double rule writes it.
            return write_json_f64(at, c);
        } else if constexpr (std::is_signed_v<C>) {
            *at = '-';
            const bool negative = c < 0;
            const std::uint64_t magnitude = negative
                                                ? std::uint64_t{0} - static_cast<std::uint64_t>(c)
                                                : static_cast<std::uint64_t>(c);
            return at + negative + write_decimal(at + negative, magnitude);
        } else {
            return at + write_decimal(at, c);
        }
    }

    // The members of a value struct, alone or as a list item: its components, except that sizes
    // in lists name theirs by width and height.
    template <class Row, bool Item> Members& struct_members() {
        using T = typename Row::Native;
        constexpr bool size = std::is_same_v<T, SizeInt> || std::is_same_v<T, SizeUInt> ||
                              std::is_same_v<T, SizeFloat>;
        Members& members = (*struct_members_)[static_cast<std::size_t>(Row::tag)][Item];
        if (members.names.empty())
            for (const Component& c : ValueLayout<T>::components)
                members.names.push_back(!size || !Item ? c.name : c.name == "x" ? "w" : "h");
        return members;
    }

    // The integers of a byte list; false when the export must end.
    template <class Out>
    bool byte_array(Out& out, Nesting& nesting, const std::vector<std::uint8_t>& bytes) {
        out.begin_array();
        for (std::size_t at = 0; at < bytes.size(); at += run_length) {
            const std::size_t count = std::min(run_length, bytes.size() - at);
            if (nesting.stop(count)) return false;
            if constexpr (std::is_same_v<Out, json::Writer>) {
                out.elements(count, 3, [&](std::size_t k, char* to) {
                    return to + write_decimal(to, bytes[at + k]);
                });
                if (!between_values(out)) return false;
            } else {
                for (std::size_t k = 0; k < count; ++k)
                    out.u64(bytes[at + k]);
            }
        }
        out.end_array();
        return true;
    }

    template <class Out> bool string_scalar(Out& out, Nesting& nesting, PyObject* value) {
        if (auto text = as_text(value)) {
            out.string(*text);
            return true;
        }
        if (PyErr_Occurred()) return false;
        if (auto bytes = as_byte_list(value, nesting)) return byte_array(out, nesting, *bytes);
        if (PyErr_Occurred()) return false;
        QZ_EXPORT_WARN(str_cat("Not a valid value type found for string: ", string_form(value)));
        out.null();
        return true;
    }

    template <class Out> bool string_list(Out& out, Nesting& nesting, PyObject* value) {
        if (auto items = Sequence::of(value)) {
            if (whole_string_list(out, nesting, *items)) return true;
        }
        if (!refusal_cleared()) return false;
        if (!PyList_Check(value)) {
            QZ_EXPORT_WARN("List data is mising");
            out.begin_array();
            out.end_array();
            return true;
        }
        out.begin_array();
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) break;
            if (nesting.stop() || !between_values(out)) return false;
            if (auto text = as_text(item.get())) {
                out.string(*text);
                continue;
            }
            if (PyErr_Occurred()) return false;
            if (auto bytes = as_byte_list(item.get(), nesting)) {
                if (!byte_array(out, nesting, *bytes)) return false;
                continue;
            }
            if (PyErr_Occurred()) return false;
            QZ_EXPORT_WARN(
                str_cat("Not a valid value type found for string: ", string_form(item.get())));
        }
        out.end_array();
        return true;
    }

    // A sequence all of whose items are texts, or all of whose items are byte lists. False,
    // with no error set unless it must end the call, for any other: decided at the first item
    // that fits neither, so that a long sequence is not taken whole for nothing.
    template <class Out> bool whole_string_list(Out& out, Nesting& nesting, const Sequence& items) {
        std::vector<Ref> held;
        std::vector<std::string_view> texts;
        std::vector<std::vector<std::uint8_t>> lists;
        bool all_texts = true;
        for (Py_ssize_t i = 0; i < items.size(); ++i) {
            if (nesting.stop()) return false;
            Ref item = items.item(i);
            if (!item) return false;
            if (all_texts) {
                if (auto text = as_text(item.get())) {
                    if (held.empty()) held.reserve(items.room());
                    texts.push_back(*text);
                    held.push_back(std::move(item));
                    continue;
                }
                // After a text, the items are neither all texts nor all byte lists.
                if (PyErr_Occurred() || i != 0) return false;
                all_texts = false;
            }
            auto bytes = as_byte_list(item.get(), nesting);
            if (!bytes) return false;
            lists.push_back(std::move(*bytes));
        }
        out.begin_array();
        if (all_texts) {
            for (const std::string_view text : texts) {
                if (nesting.stop() || !between_values(out)) return false;
                out.string(text);
            }
        } else {
            for (const auto& bytes : lists)
                if (!between_values(out) || !byte_array(out, nesting, bytes)) return false;
        }
        out.end_array();
        return true;
    }

    // An enum or bit-flags value as the object holds it: an integer or an option name.
    template <class Out> bool option_scalar(Out& out, PyObject* value) {
        if (auto number = try_integer<std::int64_t>(value)) {
            out.i64(*number);
            return true;
        }
        if (PyErr_Occurred()) return false;
        if (auto text = as_text(value)) {
            out.string(*text);
            return true;
        }
        if (PyErr_Occurred()) return false;
        QZ_EXPORT_WARN(str_cat("Unexpected value: ", value_form(value), " within enum"));
        out.u64(0);
        return true;
    }

    template <class Out> bool option_list(Out& out, Nesting& nesting, PyObject* value) {
        if (!require_list(value)) return false;
        out.begin_array();
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(value, i);
            if (!item) break;
            if (nesting.stop() || !between_values(out)) return false;
            if (auto number = try_integer<std::int64_t>(item.get())) {
                out.i64(*number);
                continue;
            }
            if (PyErr_Occurred()) return false;
            if (auto text = as_text(item.get())) {
                out.string(*text);
                continue;
            }
            if (PyErr_Occurred()) return false;
            QZ_EXPORT_WARN(
                str_cat("Unexpected value: ", value_form(item.get()), " within enum vector"));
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
        if (is_unknown_class(value)) return unknown(out, nesting, value);
        if (field.storage == Storage::Plain)
            QZ_EXPORT_WARN(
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
            if (nesting.stop()) return false;
            if (!between_values(out)) return false;
            fetch_ahead(value, i);
            if (is_dynamic_object(item.get())) {
                if (!nested(out, nesting, item.get())) return false;
            } else if (is_unknown_class(item.get())) {
                if (!unknown(out, nesting, item.get())) return false;
            } else if (field.storage != Storage::Plain) {
                out.null();
            } else {
                QZ_EXPORT_WARN(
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

    template <class Out> bool unknown(Out& out, Nesting& nesting, PyObject* value) {
        auto v = extract_unknown_class(value);
        if (!v) return false;
        out.begin_object();
        out.key("__unknown__");
        out.boolean(true);
        out.key("__class__");
        out.u64(v->class_id);
        out.key("data");
        if (!byte_array(out, nesting, v->data)) return false;
        out.end_object();
        return true;
    }

    // By tag: the members of a value struct alone and as a list item.
    using StructMembers = std::array<std::array<Members, 2>, field_tag_count>;

    // Kept with a definition set, as the plans are: they hold nothing of it.
    static StructMembers& kept_struct_members(const PyDefs& defs) {
        std::shared_ptr<void>& cache = defs.export_cache(PyDefs::ExportSlot::JsonStructs);
        if (!cache) cache = std::make_shared<StructMembers>();
        return *static_cast<StructMembers*>(cache.get());
    }

    StrBuilder text_;
    Plans<JsonPlan, PyDefs::ExportSlot::Json> plans_;
    // Those of the root object's set, which the root keeps for the whole export.
    StructMembers* struct_members_;
};

} // namespace

PyObject* dynamic_class_to_json(PyObject* obj) {
    Nesting root(obj, where);
    if (!root.entered()) return nullptr;
    KeptBuffer buffer;
    json::Writer out(json::Layout::Pretty, buffer.get(), 4096);
    JsonExport exporter(*root.object().defs);
    if (!exporter.object(out, root)) return nullptr;
    return exporter.finish(out).release();
}

} // namespace qz::py
