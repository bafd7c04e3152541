#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

// The hash of every table whose keys come from files. A file that knew the hash could line its
// keys up in one bucket and make each insertion walk all the others; with a secret seed drawn
// once per process it cannot, and the tables' iteration order differs between processes.
struct SeededHash {
    std::size_t operator()(std::uint32_t key) const noexcept;
    std::size_t operator()(std::string_view key) const noexcept;
};

} // namespace qz
