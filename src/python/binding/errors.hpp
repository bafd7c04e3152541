#pragma once

#include "core/io_error.hpp"
#include "core/wrapped_error.hpp"
#include "python/binding/ref.hpp"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace qz::py {

// A Python exception travelling through the core as a foreign error.
class PythonError final : public ForeignError {
  public:
    // Takes the pending exception; there must be one.
    static std::shared_ptr<const PythonError> fetch();
    // Raises a copy of it again.
    void restore() const;

  private:
    Ref type_, value_, traceback_;
};

// The exception for failures that are not results: derived from BaseException only, so that
// `except Exception` does not swallow it.
PyObject* internal_error_type();
void raise_internal(const char* message) noexcept;

// The three mappers raise the exception that stopped the call instead, when it was stopped
// (python/binding/stop.hpp).
// I/O errors become the OSError subclass their kind selects, with the error's text.
std::nullptr_t raise_io(const IoError& error);
// Every kind becomes OSError itself.
std::nullptr_t raise_os_error(const IoError& error);
// RuntimeError with the rendered chain, or the carried Python exception.
std::nullptr_t raise_wrapped(const WrappedError& error);

std::nullptr_t raise_message(PyObject* type, std::string_view message);

// Drops the pending exception, where the code falls back on something else, when it is an
// `Exception`. One that is not (KeyboardInterrupt, SystemExit) must end the call: it stays
// pending, and the result is false.
bool drop_ordinary_error() noexcept;

// "__qualname__" of the object's type, "<failed to extract type name>" when unreadable. An
// exception of the lookup that must end the call is left pending.
std::string type_name(PyObject* obj);
// TypeError "'{}' object cannot be converted to '{}'".
std::nullptr_t raise_conversion(PyObject* obj, std::string_view target);

// A pending exception that is exactly TypeError becomes TypeError "argument '{}': {}" with the
// original as its cause; any other stays as it is.
void wrap_argument_error(const char* name);

// Runs `f`; any C++ exception that escapes becomes the internal-error exception.
template <class R, class F> R guard(R on_failure, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc&) {
        raise_internal("out of memory");
    } catch (const std::exception& e) {
        raise_internal(e.what());
    } catch (...) {
        raise_internal(nullptr);
    }
    return on_failure;
}

// A Python str from UTF-8 bytes; invalid bytes never fail, they are replaced.
Ref make_str(std::string_view text);

} // namespace qz::py
