#include "classes/class_defs.hpp"

#include "core/debug_string.hpp"

namespace qz {

StringPtr StringTable::intern(std::string_view text) {
    if (auto found = index_.find(text); found != index_.end()) return {found->second, generation_};
    const std::string& stored = entries_.emplace_back(text);
    const auto index = static_cast<std::uint32_t>(entries_.size());
    index_.emplace(stored, index);
    return {index, generation_};
}

std::optional<StringPtr> StringTable::find(std::string_view text) const {
    if (auto found = index_.find(text); found != index_.end())
        return StringPtr{found->second, generation_};
    return std::nullopt;
}

std::optional<std::string_view> StringTable::name_of(StringPtr ref) const noexcept {
    if (ref.index == 0 || ref.index - 1 >= entries_.size()) return std::nullopt;
    return std::string_view(entries_[ref.index - 1]);
}

ClassDefs::ClassDefs(Mode mode) : mode_(mode) {}

void ClassDefs::insert_class(std::shared_ptr<const ClassDef> def) {
    const std::uint32_t id = def->class_id;
    classes_.insert_or_assign(id, std::move(def));
}

void ClassDefs::insert_enum(std::shared_ptr<const EnumDef> def) {
    const std::uint32_t id = def->enum_id;
    enums_.insert_or_assign(id, std::move(def));
}

std::uint32_t ClassDefs::add_bit_flags(std::shared_ptr<const BitFlagsDef> def) {
    bit_flags_.push_back(std::move(def));
    return static_cast<std::uint32_t>(bit_flags_.size() - 1);
}

const ClassDef* ClassDefs::class_by_id(std::uint32_t id) const {
    auto found = classes_.find(id);
    return found != classes_.end() ? found->second.get() : nullptr;
}

const EnumDef* ClassDefs::enum_by_id(std::uint32_t id) const {
    auto found = enums_.find(id);
    return found != enums_.end() ? found->second.get() : nullptr;
}

const BitFlagsDef* ClassDefs::bit_flags_by_index(std::uint32_t index) const {
    return index < bit_flags_.size() ? bit_flags_[index].get() : nullptr;
}

std::optional<DefaultKind> default_kind_of(FieldTag tag) {
    using K = DefaultKind;
    switch (tag) {
    case FieldTag::U8:
        return K::U8;
    case FieldTag::I8:
        return K::I8;
    case FieldTag::U16:
        return K::U16;
    case FieldTag::I16:
        return K::I16;
    case FieldTag::U32:
        return K::U32;
    case FieldTag::I32:
        return K::I32;
    case FieldTag::U64:
        return K::U64;
    case FieldTag::I64:
        return K::I64;
    case FieldTag::F32:
        return K::F32;
    case FieldTag::F64:
        return K::F64;
    case FieldTag::Bool:
        return K::Bool;
    case FieldTag::String:
        return K::String;
    case FieldTag::WString:
        return K::WString;
    case FieldTag::Gid:
        return K::Gid;
    case FieldTag::BitInt:
        return K::BitInt;
    case FieldTag::Vector3D:
        return K::Vector3D;
    case FieldTag::PointFloat:
        return K::PointFloat;
    case FieldTag::PointInt:
        return K::PointInt;
    case FieldTag::PointUInt:
        return K::PointUInt;
    case FieldTag::RectFloat:
        return K::RectFloat;
    case FieldTag::RectInt:
        return K::RectInt;
    case FieldTag::RectUInt:
        return K::RectUInt;
    case FieldTag::Matrix3x3:
        return K::Matrix3x3;
    case FieldTag::SizeInt:
        return K::SizeInt;
    case FieldTag::SizeFloat:
        return K::SizeFloat;
    case FieldTag::SizeUInt:
        return K::SizeUInt;
    case FieldTag::UUniqueID:
        return K::UUniqueID;
    case FieldTag::Color:
        return K::Color;
    case FieldTag::Enum:
    case FieldTag::BitFlags:
        return K::Enum;
    default:
        return std::nullopt;
    }
}

std::string debug_name(const ClassDefs& defs, StringPtr ref) {
    return debug_name(defs.name_of(ref));
}

} // namespace qz
