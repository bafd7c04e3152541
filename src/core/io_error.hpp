#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

enum class ErrorKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    TimedOut,
    Interrupted,
    InvalidInput,
    InvalidData,
    InvalidFilename,
    IsADirectory,
    NotADirectory,
    UnexpectedEof,
    OutOfMemory,
    Other,
};

// The fixed text of a kind, shown when an error carries no message of its own.
std::string_view kind_description(ErrorKind kind) noexcept;

// An error raised in a foreign layer (a Python exception, say) that travels through the core
// untouched. The core never looks inside.
struct ForeignError {
    virtual ~ForeignError() = default;
};

class IoError {
  public:
    explicit IoError(ErrorKind kind) : kind_(kind) {}
    IoError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // An operating-system error: its kind comes from the code, its text reads
    // "<system message> (os error <code>)".
    static IoError from_os(int code);
    static IoError foreign(std::shared_ptr<const ForeignError> error);
    // The readers' text for data that ends inside a value.
    static IoError eof() { return {ErrorKind::UnexpectedEof, "failed to fill whole buffer"}; }
    static IoError invalid_data(std::string message) {
        return {ErrorKind::InvalidData, std::move(message)};
    }
    // What an operation returns when it ended because its call was stopped (core/stop.hpp).
    // The embedding layer raises what stopped the call in its place.
    static IoError stopped() {
        IoError error(ErrorKind::Interrupted);
        error.stopped_ = true;
        return error;
    }

    ErrorKind kind() const noexcept { return kind_; }
    std::string text() const;
    std::optional<int> os_code() const noexcept { return os_code_; }
    const std::shared_ptr<const ForeignError>& foreign_error() const noexcept { return foreign_; }
    bool is_stopped() const noexcept { return stopped_; }

  private:
    ErrorKind kind_;
    std::optional<std::string> message_;
    std::optional<int> os_code_;
    std::shared_ptr<const ForeignError> foreign_;
    bool stopped_ = false;
};

} // namespace qz
