/*
 * Cuts a class database into its records straight from the file format, so the harnesses can judge
 * the reader and the writer against a parse of their own. Splitter walks the bytes once with one
 * cursor, throwing Short when a value runs past the end and Refused when a value is out of range,
 * and split_cdb turns those into a CdbRefusal. While walking, it clears canonical wherever the
 * bytes hold something that reading would not keep as written. same_records then compares two
 * layouts: head and bit-flags byte for byte, classes and enums in any order.
 */
#include "cdb_layout.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace qz::fuzz {

namespace {

// Bytes of a fixed-size default by type id; -1 for the two counted texts, 0 for the types
// that carry no default.
constexpr int default_size(std::uint8_t id) {
    // Only indexed with a type id that field() has already checked to be at most 34, so the 35
    // entries cover every id it can get.
    constexpr int sizes[35] = {0, 1, 1,  2, 2, 4, 4,  8, 8, 4, 8, 1, -1, -1, 8,  8,  12, 8,
                               8, 8, 36, 8, 8, 8, 16, 4, 4, 4, 0, 0, 0,  0,  16, 16, 16};
    return sizes[id];
}

// The bytes that follow the type byte; types not listed have none, and take(0) moves nothing.
constexpr int parameter_size(std::uint8_t id) {
    switch (id) {
    case 15: // BitInt: the bit count
        return 1;
    case 26: // Enum, BitFlags, Class: one id or index
    case 27:
    case 28:
        return 4;
    case 29: // SerializeMap, SerializePair: two hashes
    case 30:
        return 8;
    default:
        return 0;
    }
}

constexpr std::uint8_t bool_type = 11, string_type = 12, wstring_type = 13;

// Thrown from anywhere in the walk and caught only in split_cdb: Short when the file ends inside a
// value, Refused when a value is out of range.
struct Short {};
struct Refused {};

class Splitter {
  public:
    explicit Splitter(Bytes file) : file_(file) {}

    CdbLayout run() {
        // The five bytes are taken before they are compared, so a file shorter than five bytes is
        // short, not invalid.
        if (std::string_view(reinterpret_cast<const char*>(take(5)), 5) != "qzcdb") throw Refused{};
        if (u8() >= 2) throw Refused{};
        std::set<std::string_view> strings;
        // Each string is a one-byte length and that many bytes; a text seen before still reads but
        // clears canonical.
        for (std::uint32_t n = u32(); n > 0; --n) {
            const std::uint8_t length = u8();
            const auto* text = reinterpret_cast<const char*>(take(length));
            if (!strings.insert({text, length}).second) layout_.canonical = false;
        }
        // The head runs from the magic through the last string and is compared byte for byte.
        layout_.head = file_.first(at_);

        std::set<std::uint32_t> class_ids;
        for (std::uint32_t n = u32(); n > 0; --n) {
            const std::size_t start = at_;
            // The id is read inside the record, so the record's slice begins at its id; a repeated
            // id clears canonical.
            if (!class_ids.insert(u32()).second) layout_.canonical = false;
            take(8); // name, base id
            flag();
            // The field count is one byte, so a class record holds at most 255 fields.
            for (std::uint8_t fields = u8(); fields > 0; --fields)
                field();
            layout_.classes.push_back(file_.subspan(start, at_ - start));
        }

        std::set<std::uint32_t> enum_ids;
        for (std::uint32_t n = u32(); n > 0; --n) {
            const std::size_t start = at_;
            if (!enum_ids.insert(u32()).second) layout_.canonical = false;
            take(4); // name
            numbers();
            layout_.enums.push_back(file_.subspan(start, at_ - start));
        }

        const std::size_t start = at_;
        for (std::uint32_t n = u32(); n > 0; --n)
            numbers();
        layout_.bit_flags = file_.subspan(start, at_ - start);
        // Bytes after the bit-flags records do not refuse the file; they only clear canonical.
        if (at_ != file_.size()) layout_.canonical = false;
        return std::move(layout_);
    }

  private:
    const std::uint8_t* take(std::size_t n) {
        // at_ never passes the size, so the subtraction cannot wrap, and any n larger than the
        // rest is short.
        if (file_.size() - at_ < n) throw Short{};
        const std::uint8_t* p = file_.data() + at_;
        at_ += n;
        return p;
    }
    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() {
        std::uint16_t v;
        std::memcpy(&v, take(2), 2);
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v;
        std::memcpy(&v, take(4), 4);
        return v;
    }
    // A byte read as a bool: any non-zero value is true, and true is written as 1.
    std::uint8_t flag() {
        const std::uint8_t v = u8();
        if (v > 1) layout_.canonical = false;
        return v;
    }

    void field() {
        take(12); // field id, name, flags
        flag();
        const std::uint8_t type = u8();
        // Refusing types above 34 here keeps default_size and parameter_size inside their ranges.
        if (type > 34) throw Refused{};
        take(parameter_size(type));
        // The storage byte is read only when the container byte is in range, so a bad container
        // byte is invalid even where the file ends right after it.
        if (u8() >= 3 || u8() >= 3) throw Refused{}; // container, storage
        // A zero has-default flag ends the field with no default.
        if (flag() == 0) return;
        if (type == string_type) {
            take(u8());
        } else if (type == wstring_type) {
            wide_string();
        } else if (type == bool_type) {
            flag();
        } else if (default_size(type) == 0) {
            layout_.canonical = false; // the reader reads nothing, so the writer writes none
        } else {
            take(static_cast<std::size_t>(default_size(type)));
        }
    }

    // All the units are read before any is looked at, so a file that ends among them is short
    // even where an earlier unit is an unpaired surrogate.
    void wide_string() {
        const std::uint8_t count = u8();
        // A count of 255 takes 510 bytes; any unit past the end makes the file short before a unit
        // is checked.
        const std::uint8_t* units = take(count * 2u);
        bool high_before = false;
        for (std::uint8_t i = 0; i < count; ++i) {
            std::uint16_t unit;
            std::memcpy(&unit, units + 2 * i, 2);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            // A low unit must follow a high one and nothing else may: D800 DC00 passes, DC00 alone
            // or D800 0041 is refused.
            if (high_before != low) throw Refused{};
            high_before = high;
        }
        // A string ending on a high unit is refused.
        if (high_before) throw Refused{};
    }

    // An inner kind with its value and the options, every number of that kind.
    void numbers() {
        const std::uint8_t kind = u8();
        // Kinds 0 to 5 are accepted; after the value, a two-byte option count gives options of a
        // name and a number each.
        if (kind > 5) throw Refused{};
        number(kind);
        for (std::uint16_t options = u16(); options > 0; --options) {
            take(4); // name
            number(kind);
        }
    }

    // Kinds 0 to 3 keep the low byte or half, zero- or sign-extended; kinds 4 and 5 keep all 32
    // bits. For kind 1, 0xFFFFFFFF is kept as is, but 0x000000FF becomes 0xFFFFFFFF and clears
    // canonical.
    void number(std::uint8_t kind) {
        const std::uint32_t v = u32();
        std::uint32_t kept = v;
        switch (kind) {
        case 0:
            kept = static_cast<std::uint8_t>(v);
            break;
        case 1:
            kept =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
            break;
        case 2:
            kept = static_cast<std::uint16_t>(v);
            break;
        case 3:
            kept =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
            break;
        default:
            break;
        }
        if (kept != v) layout_.canonical = false;
    }

    Bytes file_;
    std::size_t at_ = 0;
    CdbLayout layout_;
};

bool same_bytes(Bytes a, Bytes b) {
    // The four-iterator form also compares lengths, so a prefix is not equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool less_bytes(Bytes a, Bytes b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The vectors are taken by value, so sorting leaves the layouts alone; equal records are counted,
// so duplicates must match in number.
bool same_set(std::vector<Bytes> a, std::vector<Bytes> b) {
    std::sort(a.begin(), a.end(), less_bytes);
    std::sort(b.begin(), b.end(), less_bytes);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_bytes);
}

} // namespace

// The splitter is built for each file, since its cursor and layout hold one walk.
std::variant<CdbLayout, CdbRefusal> split_cdb(Bytes file) {
    try {
        return Splitter(file).run();
    } catch (const Short&) {
        return CdbRefusal::Short;
    } catch (const Refused&) {
        return CdbRefusal::Invalid;
    }
}

// Classes and enums are compared as sorted multisets because the writer may put them in another
// order.
bool same_records(const CdbLayout& a, const CdbLayout& b) {
    return same_bytes(a.head, b.head) && same_bytes(a.bit_flags, b.bit_flags) &&
           same_set(a.classes, b.classes) && same_set(a.enums, b.enums);
}

} // namespace qz::fuzz
