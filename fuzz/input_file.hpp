#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::fuzz {

// For readers that take a path: each input is written to a file of this process in memory
// backed storage, overwriting the previous one, and removed when the process ends normally.
class InputFile {
  public:
    explicit InputFile(std::string_view tag);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Replaces the file's contents; the result is its path.
    const std::string& write(const std::uint8_t* data, std::size_t size);

  private:
    std::string path_;
};

} // namespace qz::fuzz
