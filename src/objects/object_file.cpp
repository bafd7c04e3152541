/*
 * Turns the bytes of an object file, or a bare record, into an ObjectSource that marks where the
 * root record starts and with which flags, then hands that source to read_object. The source owns
 * an inflated payload when the header says the record is compressed. FileBuffer lends each thread
 * one reusable buffer per file kind and falls back to a buffer of its own when that one is already
 * out.
 */
#include "objects/object_file.hpp"

#include "core/text.hpp"
#include "objects/object_reader.hpp"

namespace qz {

namespace {

constexpr std::uint32_t magic = 0x644E4942; // "BINd"
constexpr std::size_t payload_offset = 13;

struct ThreadBuffer {
    FileBytes bytes;
    bool lent = false;
};

thread_local ThreadBuffer object_file_buffer;
thread_local ThreadBuffer raw_file_buffer;

} // namespace

ObjectSource ObjectSource::inflated(SizedInflate payload, std::uint32_t flags) {
    ObjectSource source(true, BitReader({}), flags);
    source.payload_.emplace(std::move(payload));
    source.start_ = source.payload_->reader();
    return source;
}

Result<ObjectSource> object_file_source(std::span<const std::uint8_t> file) {
    BitReader reader(file);
    auto file_magic = reader.read_as<std::uint32_t>();
    if (!file_magic) return IoError::eof();
    if (*file_magic != magic) return ObjectSource::none();
    auto flags = reader.read_as<std::uint32_t>();
    if (!flags) return IoError::eof();
    // Without the compressed-payload flag, the record starts right after the flags word.
    if ((*flags & read_flags::compressed_payload) == 0) return ObjectSource::at(reader, *flags);
    auto marker = reader.read_as<std::uint8_t>();
    if (!marker) return IoError::eof();
    // A zero marker means the record follows the marker byte uncompressed.
    if (*marker == 0) return ObjectSource::at(reader, *flags);
    auto size = reader.read_as<std::int32_t>();
    if (!size) return IoError::eof();
    if (*size < 0)
        return IoError::invalid_data(str_cat("negative uncompressed object size: ", *size));
    // The zlib stream begins after 4 magic bytes, 4 flag bytes, 1 marker byte and 4 size bytes,
    // which makes 13.
    auto payload = inflate_to_size(file.subspan(payload_offset), static_cast<std::uint32_t>(*size));
    if (!payload) return std::move(payload).error();
    return ObjectSource::inflated(std::move(payload).value(), *flags);
}

Result<ReadResult> decode_source(const ClassDefs& defs, const ObjectSource& source) {
    if (!source.has_object()) return ReadResult();
    BitReader reader = source.reader();
    // The header requires length_fixup to be false at the start of each read.
    bool length_fixup = false;
    return read_object(defs, reader, source.flags(), length_fixup);
}

Result<ReadResult> decode_object_file(const ClassDefs& defs, std::span<const std::uint8_t> file) {
    auto source = object_file_source(file);
    if (!source) return std::move(source).error();
    return decode_source(defs, *source);
}

Result<ReadResult> decode_raw_object(const ClassDefs& defs, std::span<const std::uint8_t> data,
                                     std::uint32_t flags) {
    return decode_source(defs, ObjectSource::at(BitReader(data), flags));
}

FileBuffer::FileBuffer(FileKind kind) {
    ThreadBuffer& shared = kind == FileKind::Object ? object_file_buffer : raw_file_buffer;
    // A nested loan must not touch the shared buffer, so it uses own_ and leaves lent_ null.
    if (shared.lent) {
        bytes_ = &own_;
        return;
    }
    shared.lent = true;
    lent_ = &shared.lent;
    bytes_ = &shared.bytes;
    if (bytes_->capacity() == 0) bytes_->room(1024, 0);
}

FileBuffer::~FileBuffer() {
    // Only the loan that took the shared buffer releases it.
    if (lent_ != nullptr) *lent_ = false;
}

Status FileBuffer::read(const std::string& path) {
    return read_whole_file(path, *bytes_);
}

} // namespace qz
