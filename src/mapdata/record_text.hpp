#pragma once

#include "core/decimal_text.hpp"
#include "core/float_text.hpp"
#include "core/output_buffer.hpp"
#include "core/stop.hpp"

#include "json/writer.hpp"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qz {

// A line break and the indentation of the members or elements of a level at `depth` in the
// pretty layout (counted as a `json::Key` counts it, 1 for the outermost object), after a comma
// when `comma`.
consteval std::string_view line_start(std::size_t depth, bool comma) {
    constexpr std::string_view starts = ",\n                                                  ";
    return starts.substr(comma ? 0 : 1, 2 * depth + (comma ? 2 : 1));
}

// Text of a fixed shape written at a place whose room the caller has made: plain copies and
// numbers, with no check for room. What it writes must be what the writer would have written.
// Kept as a local of the function that renders a record, its place stays in a register: one
// reached through a reference is read again after every byte stored, which may alias it.
class TextCursor {
  public:
    explicit TextCursor(char* at) noexcept : at_(at) {}

    // Text rendered ahead: a key, a line start, a bracket.
    void text(std::string_view piece) noexcept {
        std::memcpy(at_, piece.data(), piece.size());
        at_ += piece.size();
    }
    void key(const json::Key& key) noexcept { text(key.rendered()); }
    void boolean(bool v) noexcept { at_ = json::boolean_text(at_, v); }
    void u64(std::uint64_t v) noexcept { at_ += write_decimal(at_, v); }
    void f32(float v) noexcept { at_ = write_json_f32(at_, v); }

    char* end() const noexcept { return at_; }

    // The most that these take, for the room a record asks for.
    static constexpr std::size_t most_boolean = 8;
    static constexpr std::size_t most_u64 = 20;
    static constexpr std::size_t most_f32 = max_json_number;

  private:
    char* at_;
};

// Where a map file's text goes as it is written, when the caller wants it in pieces: the text
// of a large file is then never held whole in the writer's buffer, which stays of a size that
// the cache holds. A piece ends between two records: the first after the writer holds
// `text_piece_size`.
class TextSink {
  public:
    // Takes the next piece; false when the text must end.
    virtual bool take(std::string_view piece) = 0;

  protected:
    ~TextSink() = default;
};

// Whether the text of a map file must end before it is whole, for loops nested in one another:
// once the answer is yes it stays so, and every loop ends at its next item. Also hands the text
// written so far on to the sink, when there is one, as it is asked between two records.
class TextStop {
  public:
    explicit TextStop(TextSink* sink = nullptr) noexcept : sink_(sink) {}

    bool stop(std::uint64_t work = 1) noexcept {
        if (!stopped_) stopped_ = poll_.stop(work);
        return stopped_;
    }
    // As stop(), before `items` more items of `out`, counting also what `out` has grown by
    // since it was last asked: a few records may name a text of megabytes again and again.
    bool stop(json::Writer& out, std::uint64_t items) {
        std::size_t size = out.view().size();
        const std::size_t grown = size > written_ ? size - written_ : 0;
        if (sink_ != nullptr && size >= text_piece_size && !stopped_) {
            if (!sink_->take(out.view())) return stopped_ = true;
            out.discard_text();
            size = 0;
        }
        written_ = size;
        return stop(items + grown / bytes_per_unit);
    }
    bool stopped() const noexcept { return stopped_; }

    // About what a unit of work writes, copied and escaped.
    static constexpr std::size_t bytes_per_unit = 1024;
    // The most that a batch of records of a fixed shape asks room for at once.
    static constexpr std::size_t batch_bytes = std::size_t{1} << 20;

  private:
    TextSink* sink_;
    StopPoll poll_;
    std::size_t written_ = 0;
    bool stopped_ = false;
};

// What a writer of a map file's text reserves, for a whole text of at most `whole` bytes: with a
// sink, what a piece and a batch of records take.
constexpr std::size_t room_for_text(const TextSink* sink, std::size_t whole) noexcept {
    constexpr std::size_t piece_room = text_piece_size + TextStop::batch_bytes;
    return sink != nullptr && whole > piece_room ? piece_room : whole;
}

// Writes every item of `list` as an element of the writer's innermost array, rendered whole by
// `render(at, item)` in at most `most` bytes, which returns where it ends; the writer places the
// separators. The room is asked for a batch at a time, so that what is asked at once stays
// small whatever `most` is; `stop` is asked before each.
template <class List, class Render>
void write_fixed_elements(json::Writer& out, TextStop& stop, const List& list, std::size_t most,
                          Render render) {
    constexpr std::size_t batch_bytes = TextStop::batch_bytes;
    const std::size_t batch = most < batch_bytes ? batch_bytes / most : 1;
    for (std::size_t start = 0; start < list.size(); start += batch) {
        const std::size_t n = list.size() - start < batch ? list.size() - start : batch;
        if (stop.stop(out, n)) return;
        out.elements(n, most, [&](std::size_t i, char* at) { return render(at, list[start + i]); });
    }
}

} // namespace qz
