#pragma once

#include "core/io_error.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qz {

// An error with a chain of causes, outermost first. One that carries a foreign error and no
// cause is that foreign error, passed through.
struct WrappedError {
    std::string message;
    std::vector<std::string> causes;
    std::shared_ptr<const ForeignError> foreign;

    WrappedError() = default;
    explicit WrappedError(std::string msg) : message(std::move(msg)) {}

    WrappedError& caused_by(std::string cause) {
        causes.push_back(std::move(cause));
        return *this;
    }

    // The message, then "\n\nCaused by:" and the causes: indented by four blanks when there is
    // one, numbered in five columns when there are more.
    std::string render() const;
};

} // namespace qz
