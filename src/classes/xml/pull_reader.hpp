#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz::xml {

// Where and why the document stopped being readable.
struct XmlError {
    int line = 0;
    int column = 0;
    std::string message;

    // "3:15 Opening and ending tag mismatch: Class line 2 and Clas"
    std::string display() const;
    // "XmlError { line: 3, column: 15, message: \"...\" }"
    std::string debug() const;
};

struct Attribute {
    std::string_view local_name;
    std::string_view value;
};

enum class Event { StartElement, EndElement, EndDocument, Error };

// Element events of one XML file, pulled one at a time. Only start and end tags, the end of
// the document and errors are reported: character data, comments, processing instructions
// and declarations are never surfaced. A self-closing element yields its start and its end.
//
// The file is read through an 8192-byte buffer. The parser runs with its protections on: no
// external entity, no external DTD and nothing from the network is ever loaded, entity
// expansion is bounded, and so is the nesting of elements and of entities. A document that
// needs any of these is an error at the point where it does.
//
// Every message of the XML library comes through here: an error is the Error event, a warning
// a record on the log. None is written to standard error.
//
// A call that must stop (core/stop.hpp) ends the document early, at the next event; readers
// of the events ask `stop_requested()` to tell that from a real end.
class PullReader {
  public:
    // Fails only when the file cannot be opened; everything else is an Error event.
    static Result<PullReader> open(const std::string& path);

    PullReader(PullReader&&) noexcept;
    PullReader& operator=(PullReader&&) noexcept;
    ~PullReader();

    // After EndDocument or Error every further call repeats that event. An exception raised
    // while the parser ran (an allocation failure) comes out of here once the parser has
    // returned, and ends the document.
    Event next();

    // Valid until the next call of next(): the local name of the current start or end tag,
    // and the attributes of the current start tag in document order, entities resolved.
    std::string_view local_name() const;
    const std::vector<Attribute>& attributes() const;
    // Valid after Error.
    const XmlError& error() const;

  private:
    struct State;
    explicit PullReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace qz::xml
