/*
 * Fills a ClassDefs set and maps field types to the kinds of default they may carry. Classes and
 * enums go through file_record, which keeps each record list and its id index in step and replaces
 * the record under an id already filed. The draft overloads first move their field or option lists
 * into the set's lasting blocks, then file the resulting record. Bit-flags definitions skip any
 * index and are only appended, known by position.
 */
#include "classes/class_defs.hpp"

#include "core/debug_string.hpp"

#include <stdexcept>

namespace qz {

namespace {

// Files `record` under `id` in `index` and `records`, over an earlier record of that id.
template <class T>
void file_record(std::vector<T>& records, IdIndex& index, std::uint32_t id, const T& record) {
    // A repeated id overwrites in place, so the index entry and every position already handed out
    // stay valid.
    if (const std::uint32_t* at = index.find(id)) {
        records[*at] = record;
        return;
    }
    // Positions are stored as u32, so the list stops growing before its size would no longer fit
    // one.
    if (records.size() >= 0xFFFFFFFFu) throw std::length_error("too many definitions");
    // Listed before it is filed: a failure in between leaves an unreachable record, never an
    // index entry that points past the list.
    records.push_back(record);
    index.find_or_add(id, static_cast<std::uint32_t>(records.size() - 1));
}

} // namespace

void ClassDefs::reserve_classes(std::size_t count) {
    classes_.reserve(count);
    // The list and its index grow in step, so both take the same count.
    class_index_.reserve(count);
}

void ClassDefs::reserve_enums(std::size_t count) {
    enums_.reserve(count);
    enum_index_.reserve(count);
}

void ClassDefs::insert_class(const ClassDef& def) {
    file_record(classes_, class_index_, def.class_id, def);
}

void ClassDefs::insert_class(ClassDraft&& draft) {
    // The fields move into the set's block first, and the ClassDef then points at that run.
    insert_class(ClassDef{fields_.append_moved(draft.fields), draft.name, draft.base_id,
                          draft.class_id, draft.server_only});
}

void ClassDefs::insert_enum(const EnumDef& def) {
    file_record(enums_, enum_index_, def.enum_id, def);
}

void ClassDefs::insert_enum(EnumDraft&& draft) {
    insert_enum(
        EnumDef{options_.append_moved(draft.options), draft.inner_type, draft.name, draft.enum_id});
}

std::uint32_t ClassDefs::add_bit_flags(const BitFlagsDef& def) {
    // There is no index and no duplicate check: the same definition added twice gets two
    // positions.
    bit_flags_.push_back(def);
    return static_cast<std::uint32_t>(bit_flags_.size() - 1);
}

std::uint32_t ClassDefs::add_bit_flags(BitFlagsDraft&& draft) {
    return add_bit_flags(BitFlagsDef{options_.append_moved(draft.options), draft.inner_type});
}

// Mapped case by case by name rather than by cast, since DefaultKind keeps its own order, with
// BitInt before Gid.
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
        // Both take the Enum kind, whose payload is an EnumInt.
        return K::Enum;
    default:
        return std::nullopt;
    }
}

std::string debug_name(const ClassDefs& defs, StringPtr ref) {
    return debug_name(defs.name_of(ref));
}

} // namespace qz
