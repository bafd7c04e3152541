#pragma once

#include "classes/class_defs.hpp"
#include "objects/object_value.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qz {

// What the record decoder hands its findings to: a builder makes values of its own kind (a
// decoded tree, Python objects, or nothing at all) while the decoder alone decides where the
// data ends and what it means. A builder has no failure of its own: a value it cannot make it
// keeps as a value that says so, so that a read ends only where the data makes it end.
template <class B>
concept ObjectBuilder =
    requires(B& b, typename B::Object& object, typename B::Value&& value, const ClassDef& class_def,
             const EnumDef& enum_def, const BitFlagsDef& flags_def, std::size_t field,
             std::uint32_t id, std::span<const std::uint8_t> data, std::string_view text,
             EnumInt number) {
        requires std::default_initializable<typename B::Value>;
        requires std::movable<typename B::Value>;
        // An object under construction; dropping it unfinished drops what it holds.
        requires std::move_constructible<typename B::Object>;

        // An object of `class_def` whose fields hold the values they have before any record.
        { b.begin(class_def) } -> std::same_as<typename B::Object>;
        { b.finish(std::move(object)) } -> std::same_as<typename B::Value>;
        // A static field's value, replacing what it held; an item appended to a list field; room
        // for that many more items of a list field.
        b.set(object, field, std::move(value));
        b.append(object, field, std::move(value));
        b.reserve(object, field, field);
        // A record whose hash no field of the class has, with its data.
        b.unknown_field(object, id, data);

        // Numbers, bools and value structs, by their kind (any kind whose payload they are).
        { b.template number<ValueKind::U8>(std::uint8_t{}) } -> std::same_as<typename B::Value>;
        { b.template number<ValueKind::Bool>(bool{}) } -> std::same_as<typename B::Value>;
        { b.template number<ValueKind::Color>(Color{}) } -> std::same_as<typename B::Value>;
        // String (ASCII) or WString (UTF-8) text.
        { b.text(ValueKind::String, text) } -> std::same_as<typename B::Value>;
        { b.bytes(data) } -> std::same_as<typename B::Value>;
        { b.option_value(number, enum_def) } -> std::same_as<typename B::Value>;
        { b.option_value(number, flags_def) } -> std::same_as<typename B::Value>;
        { b.unknown_class(data, id) } -> std::same_as<typename B::Value>;
        { b.null() } -> std::same_as<typename B::Value>;
        // The object a plain class field holds when its record holds none.
        { b.default_object(class_def) } -> std::same_as<typename B::Value>;

        // Held while a log record is written, which may run code of the embedding layer.
        b.foreign_code();
    };

} // namespace qz
