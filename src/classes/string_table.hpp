#pragma once

#include "core/zeroed_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// A reference to a name of a StringTable: a 1-based index (0 = no name) and the table's
// generation.
struct StringPtr {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    bool is_none() const noexcept { return index == 0; }
    friend bool operator==(const StringPtr&, const StringPtr&) = default;
};

// The names of a definition set: each text once, at the position it was first added at.
//
// A set holds hundreds of thousands of names, so they are kept flat: all their bytes in one
// block, where each one ends in one array, and an open-addressing index of (hash, position)
// pairs over the process's seeded hash. Adding a name costs no allocation of its own, and a lookup
// touches one slot of the index and, when the hash matches, the name's bytes.
class StringTable {
  public:
    explicit StringTable(std::uint32_t generation = 0);
    StringTable(StringTable&&) noexcept = default;
    StringTable& operator=(StringTable&&) noexcept = default;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The reference to `text`, appended first when it is new. Views of earlier names may move
    // when a name is appended; once the set is built they stay where they are.
    StringPtr intern(std::string_view text);
    // Starts fetching the index slot of `text`, for an intern of it a little later; the
    // result is the text's hash, for that intern.
    std::uint64_t prefetch(std::string_view text) const noexcept;
    StringPtr intern(std::string_view text, std::uint64_t hash);
    // Interns each of `texts` in order, as `intern` does one at a time; the index lookups of
    // one call overlap instead of waiting on memory one after another.
    void intern_each(std::span<const std::string_view> texts);
    // The text `ref` names; none for index 0 or past the end. The generation is not compared.
    std::optional<std::string_view> name_of(StringPtr ref) const noexcept {
        if (ref.index == 0 || ref.index > ends_.size()) return std::nullopt;
        return at(ref.index - 1);
    }
    // The reference to `text` when the table holds it; the table is not changed.
    std::optional<StringPtr> find(std::string_view text) const noexcept;
    // Entry `position` (0-based), in table order.
    std::string_view at(std::size_t position) const noexcept {
        const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
        return {bytes_.data() + begin, ends_[position] - begin};
    }
    std::size_t size() const noexcept { return ends_.size(); }
    // The bytes of all names together.
    std::size_t text_size() const noexcept { return bytes_.size(); }
    std::uint32_t generation() const noexcept { return generation_; }
    // Room for `count` more names of `bytes` bytes in all, so that filling the table moves
    // nothing it already holds.
    void reserve(std::size_t count, std::size_t bytes);

  private:
    // `index` is the 1-based position of the name; 0 marks a free slot. `tag` is the part of
    // the hash that did not pick the slot, so most names that differ are told apart without
    // looking at their bytes.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = 0;
    };

    std::uint64_t hash(std::string_view text) const noexcept;
    // The slot that holds `text`, or the free slot where it would go.
    std::size_t slot_of(std::string_view text, std::uint64_t hash) const noexcept;
    // Files `text`, whose hash is `hash`, unless the table holds it; there must be room.
    std::uint32_t add(std::string_view text, std::uint64_t hash);
    // Room in the index for `count` more names.
    void make_room(std::size_t count);
    void rehash(std::size_t slots);

    std::uint32_t generation_;
    AppendArray<char> bytes_;
    AppendArray<std::size_t> ends_;
    ZeroedArray<Slot> slots_;
};

} // namespace qz
