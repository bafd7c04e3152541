/*
 * Holds either a value (index 0) or an error (index 1) in one std::variant, so ok() is a test of
 * the index alone. The void form keeps only an optional error, and an empty one means success.
 * Each accessor reaches its alternative directly, with no check, so callers test ok() before
 * asking for value() or error().
 */
#pragma once

#include "core/io_error.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace qz {

// A value or an error, for every fallible operation of the core.
template <class T, class E = IoError> class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // On an rvalue Result the value is moved out, as std::move(result).value().
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

  private:
    // Equal types would give the two converting constructors one signature.
    static_assert(!std::is_same_v<T, E>);
    std::variant<T, E> state_;
};

template <class E> class [[nodiscard]] Result<void, E> {
  public:
    // A default-constructed Status is a success, so `return {};` reports that nothing failed.
    Result() = default;
    Result(E error) : error_(std::in_place, std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

  private:
    std::optional<E> error_;
};

using Status = Result<void>;

} // namespace qz
