#pragma once

#include "core/bit_reader.hpp"
#include "core/file.hpp"
#include "core/result.hpp"
#include "core/sized_inflate.hpp"
#include "objects/object_value.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qz {

// Where the root object record of a file starts, with the flags word it is read with, or
// nothing when the file holds no object. It owns an inflated payload; the bytes of a plain
// file stay the caller's, and so does the stream of a payload that is inflated as it is read.
class ObjectSource {
  public:
    bool has_object() const noexcept { return has_object_; }
    // A reader at the record's first bit; each call starts afresh. Only one of them may read
    // at a time.
    BitReader reader() const noexcept { return start_; }
    std::uint32_t flags() const noexcept { return flags_; }

    static ObjectSource none() { return ObjectSource(false, BitReader({}), 0); }
    static ObjectSource at(const BitReader& start, std::uint32_t flags) {
        return ObjectSource(true, start, flags);
    }
    static ObjectSource inflated(SizedInflate payload, std::uint32_t flags);

  private:
    ObjectSource(bool has_object, const BitReader& start, std::uint32_t flags)
        : has_object_(has_object), start_(start), flags_(flags) {}

    bool has_object_;
    std::optional<SizedInflate> payload_;
    BitReader start_;
    std::uint32_t flags_;
};

// The header of an object file: the "BINd" magic, the flags word, and with the
// compressed-payload flag a marker byte, and unless it is 0 a declared size and a zlib stream
// that inflates to the object record. A file without the magic holds no object.
Result<ObjectSource> object_file_source(std::span<const std::uint8_t> file);

Result<ReadResult> decode_object_file(const ClassDefs& defs, std::span<const std::uint8_t> file);
// Decodes `data` as one object record with the flags word `flags`; no header is read.
Result<ReadResult> decode_raw_object(const ClassDefs& defs, std::span<const std::uint8_t> data,
                                     std::uint32_t flags);
// Decodes the record a source points at.
Result<ReadResult> decode_source(const ClassDefs& defs, const ObjectSource& source);

enum class FileKind { Object, Raw };

// The calling thread's reusable buffer for one kind of file, lent for as long as this lives.
// While it is out (a log handler reading a file in the middle of a read), a nested loan gets a
// buffer of its own, so the data of the read below it stays as it was.
class FileBuffer {
  public:
    explicit FileBuffer(FileKind kind);
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer();

    // Replaces the contents with the whole file at `path`.
    Status read(const std::string& path);
    std::span<const std::uint8_t> bytes() const noexcept {
        return {bytes_->data(), bytes_->size()};
    }

  private:
    bool* lent_ = nullptr;
    FileBytes* bytes_;
    FileBytes own_;
};

} // namespace qz
