#include "objects/object_file.hpp"

#include "core/bit_reader.hpp"
#include "core/file.hpp"
#include "core/sized_inflate.hpp"
#include "core/text.hpp"
#include "objects/object_reader.hpp"

#include <vector>

namespace qz {

namespace {

constexpr std::uint32_t magic = 0x644E4942; // "BINd"

Result<ReadResult> read_root(const ClassDefs& defs, BitReader& reader, std::uint32_t flags) {
    bool length_fixup = false;
    return read_object(defs, reader, flags, length_fixup);
}

// A thread's reusable buffer for one kind of file. It is lent to one call at a time: a call
// made while it is out (a log handler reading a file in the middle of a read) gets a buffer of
// its own, so the data of the call below it stays as it was.
struct ThreadBuffer {
    std::vector<std::uint8_t> bytes;
    bool lent = false;
};

class BufferLoan {
  public:
    explicit BufferLoan(ThreadBuffer& shared) {
        if (shared.lent) return;
        shared_ = &shared;
        shared.lent = true;
        if (shared.bytes.capacity() == 0) shared.bytes.reserve(1024);
    }
    BufferLoan(const BufferLoan&) = delete;
    BufferLoan& operator=(const BufferLoan&) = delete;
    ~BufferLoan() {
        if (shared_ != nullptr) shared_->lent = false;
    }
    std::vector<std::uint8_t>& bytes() noexcept {
        return shared_ != nullptr ? shared_->bytes : own_;
    }

  private:
    ThreadBuffer* shared_ = nullptr;
    std::vector<std::uint8_t> own_;
};

thread_local ThreadBuffer object_file_buffer;
thread_local ThreadBuffer raw_file_buffer;

template <class Decode>
Result<ReadResult> load(ThreadBuffer& buffer, const std::string& path, Decode&& decode) {
    BufferLoan loan(buffer);
    if (Status read = read_whole_file(path, loan.bytes()); !read) return std::move(read).error();
    return decode(std::span<const std::uint8_t>(loan.bytes()));
}

} // namespace

Result<ReadResult> decode_object_file(const ClassDefs& defs, std::span<const std::uint8_t> file) {
    BitReader reader(file);
    auto file_magic = reader.read_as<std::uint32_t>();
    if (!file_magic) return IoError::eof();
    if (*file_magic != magic) return ReadResult();
    auto flags = reader.read_as<std::uint32_t>();
    if (!flags) return IoError::eof();
    if ((*flags & read_flags::compressed_payload) == 0) return read_root(defs, reader, *flags);
    auto marker = reader.read_as<std::uint8_t>();
    if (!marker) return IoError::eof();
    if (*marker == 0) return read_root(defs, reader, *flags);
    auto size = reader.read_as<std::int32_t>();
    if (!size) return IoError::eof();
    if (*size < 0)
        return IoError::invalid_data(str_cat("negative uncompressed object size: ", *size));
    auto inflated = inflate_to_size(file.subspan(13), static_cast<std::uint32_t>(*size));
    if (!inflated) return std::move(inflated).error();
    BitReader payload(inflated->produced(), inflated->declared_size());
    return read_root(defs, payload, *flags);
}

Result<ReadResult> decode_raw_object(const ClassDefs& defs, std::span<const std::uint8_t> data,
                                     std::uint32_t flags) {
    BitReader reader(data);
    return read_root(defs, reader, flags);
}

Result<ReadResult> load_object_file(const ClassDefs& defs, const std::string& path) {
    return load(object_file_buffer, path,
                [&](std::span<const std::uint8_t> file) { return decode_object_file(defs, file); });
}

Result<ReadResult> load_raw_object_file(const ClassDefs& defs, const std::string& path,
                                        std::uint32_t options) {
    return load(raw_file_buffer, path, [&](std::span<const std::uint8_t> data) {
        return decode_raw_object(defs, data, options);
    });
}

} // namespace qz
