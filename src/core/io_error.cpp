/*
 * Gives each ErrorKind its fixed text and builds errors from operating-system codes and from
 * foreign errors. from_os maps the errno value to a kind through kind_of_errno, and it stores both
 * a composed message and the raw code. text() prefers a stored message and falls back to
 * kind_description, so an error built from a kind alone reads as that kind's text.
 */
#include "core/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace qz {

std::string_view kind_description(ErrorKind kind) noexcept {
    switch (kind) {
    case ErrorKind::NotFound:
        return "entity not found";
    case ErrorKind::PermissionDenied:
        return "permission denied";
    case ErrorKind::ConnectionRefused:
        return "connection refused";
    case ErrorKind::ConnectionReset:
        return "connection reset";
    case ErrorKind::ConnectionAborted:
        return "connection aborted";
    case ErrorKind::BrokenPipe:
        return "broken pipe";
    case ErrorKind::AlreadyExists:
        return "entity already exists";
    case ErrorKind::WouldBlock:
        return "operation would block";
    case ErrorKind::TimedOut:
        return "timed out";
    case ErrorKind::Interrupted:
        return "operation interrupted";
    case ErrorKind::InvalidInput:
        return "invalid input parameter";
    case ErrorKind::InvalidData:
        return "invalid data";
    case ErrorKind::InvalidFilename:
        return "invalid filename";
    case ErrorKind::IsADirectory:
        return "is a directory";
    case ErrorKind::NotADirectory:
        return "not a directory";
    case ErrorKind::UnexpectedEof:
        return "unexpected end of file";
    case ErrorKind::OutOfMemory:
        return "out of memory";
    // Other shares the fallback text after the switch, and so does any value outside the named
    // kinds.
    case ErrorKind::Other:
        break;
    }
    return "other error";
}

namespace {

ErrorKind kind_of_errno(int code) noexcept {
    switch (code) {
    case ENOENT:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return ErrorKind::PermissionDenied;
    case ECONNREFUSED:
        return ErrorKind::ConnectionRefused;
    case ECONNRESET:
        return ErrorKind::ConnectionReset;
    case ECONNABORTED:
        return ErrorKind::ConnectionAborted;
    case EPIPE:
        return ErrorKind::BrokenPipe;
    case EEXIST:
        return ErrorKind::AlreadyExists;
    case EAGAIN:
        return ErrorKind::WouldBlock;
    case ETIMEDOUT:
        return ErrorKind::TimedOut;
    case EINTR:
        return ErrorKind::Interrupted;
    case EINVAL:
        return ErrorKind::InvalidInput;
    case ENAMETOOLONG:
        return ErrorKind::InvalidFilename;
    case EISDIR:
        return ErrorKind::IsADirectory;
    case ENOTDIR:
        return ErrorKind::NotADirectory;
    case ENOMEM:
        return ErrorKind::OutOfMemory;
    // Any code without a case here, such as ENOSPC, becomes Other, but its text still carries the
    // system message and the number.
    default:
        return ErrorKind::Other;
    }
}

} // namespace

IoError IoError::from_os(int code) {
    // The kind comes from the mapping, while the text always includes the number, so two codes
    // that both map to Other can still be told apart.
    IoError error(kind_of_errno(code),
                  std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
    error.os_code_ = code;
    return error;
}

IoError IoError::foreign(std::shared_ptr<const ForeignError> foreign) {
    // A foreign error has kind Other and no message, so text() gives "other error"; the cause is
    // read through foreign_error().
    IoError error(ErrorKind::Other);
    error.foreign_ = std::move(foreign);
    return error;
}

std::string IoError::text() const {
    // A message set by a constructor wins over the kind's text, even when that message is empty.
    if (message_) return *message_;
    return std::string(kind_description(kind_));
}

} // namespace qz
