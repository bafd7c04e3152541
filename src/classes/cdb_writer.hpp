#pragma once

#include "classes/class_defs.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qz {

// The bytes of the class database of `defs`, or an invalid-data error when a record exceeds
// what the format can hold.
Result<std::vector<std::uint8_t>> write_cdb(const ClassDefs& defs);

// The number an option of `options` named `ref` stands for, following references by name
// within the list; none when no option has that name or the references run in a cycle.
std::optional<EnumInt> resolve_option_value(std::span<const EnumOption> options, StringPtr ref);

// Resolves every reference of one option list in linear time: each option's number is worked
// out once, however long the chains of references are.
class OptionResolver {
  public:
    explicit OptionResolver(std::span<const EnumOption> options);
    std::optional<EnumInt> resolve(StringPtr ref);

  private:
    enum class State : std::uint8_t { Unknown, Visiting, Resolved, Unresolvable };
    std::optional<std::size_t> first_named(StringPtr ref) const;

    std::span<const EnumOption> options_;
    std::unordered_map<std::uint64_t, std::size_t> first_;
    std::vector<State> state_;
    std::vector<EnumInt> value_;
};

// Refuses an output path that is an existing directory or file, with an error record.
Status check_output_path(const std::string& output);

// Writes `defs` as a new class database at `output`: the path is checked and the whole
// database built in memory before the file is created, exclusively, so that an existing file
// is never changed and a failure leaves no file behind.
Status save_cdb(const ClassDefs& defs, const std::string& output);

} // namespace qz
