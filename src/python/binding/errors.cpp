/*
 * Moves errors between the interpreter and the C++ side. `PythonError::fetch` captures the pending
 * exception so it can travel as a foreign error, and `raise_io` or `raise_wrapped` can later
 * restore it. Those raisers first give way to a kept stop, then to a restored Python error. Only
 * after both is a new exception built from the C++ error's kind and text. The remaining helpers
 * build messages, look up type names and prefix a parameter's name onto a plain TypeError.
 */
#include "python/binding/errors.hpp"

#include "python/binding/once.hpp"
#include "python/binding/stop.hpp"

namespace qz::py {

std::shared_ptr<const PythonError> PythonError::fetch() {
    auto error = std::make_shared<PythonError>();
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // Normalizing turns the raw triple into an exception instance, so the traceback can be
    // attached to it and a later restore hands back an object that Python code can inspect.
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr && tb != nullptr) PyException_SetTraceback(value, tb);
    error->type_ = Ref(type);
    error->value_ = Ref(value);
    error->traceback_ = Ref(tb);
    return error;
}

void PythonError::restore() const {
    // Each restore hands out fresh references to PyErr_Restore, which takes them over, so one
    // fetched error can be raised any number of times.
    Ref type = type_.clone(), value = value_.clone(), tb = traceback_.clone();
    PyErr_Restore(type.release(), value.release(), tb.release());
}

PyObject* internal_error_type() {
    // Built on first use and then kept. Because it derives from BaseException and not Exception,
    // neither `except Exception` handlers nor drop_ordinary_error clear it.
    static constinit OnceMade type;
    return type.get_or_make([] {
        return Ref(PyErr_NewException("qzclass.InternalError", PyExc_BaseException, nullptr));
    });
}

void raise_internal(const char* message) noexcept {
    PyObject* type = internal_error_type();
    if (type == nullptr) return; // creating it failed; that error is pending
    PyErr_SetString(type, message != nullptr && *message != '\0'
                              ? message
                              : "an internal failure occurred in qzclass");
}

Ref make_str(std::string_view text) {
    // "replace" substitutes invalid UTF-8 bytes instead of failing, so a C++ message with bad
    // bytes still becomes a str.
    return Ref(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

std::nullptr_t raise_message(PyObject* type, std::string_view message) {
    Ref text = make_str(message);
    if (text) PyErr_SetObject(type, text.get());
    return nullptr;
}

namespace {
PyObject* exception_for(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound:
        return PyExc_FileNotFoundError;
    case ErrorKind::PermissionDenied:
        return PyExc_PermissionError;
    case ErrorKind::ConnectionRefused:
        return PyExc_ConnectionRefusedError;
    case ErrorKind::ConnectionReset:
        return PyExc_ConnectionResetError;
    case ErrorKind::ConnectionAborted:
        return PyExc_ConnectionAbortedError;
    case ErrorKind::BrokenPipe:
        return PyExc_BrokenPipeError;
    case ErrorKind::AlreadyExists:
        return PyExc_FileExistsError;
    case ErrorKind::WouldBlock:
        return PyExc_BlockingIOError;
    case ErrorKind::TimedOut:
        return PyExc_TimeoutError;
    case ErrorKind::Interrupted:
        return PyExc_InterruptedError;
    // Every other kind becomes a plain OSError.
    default:
        return PyExc_OSError;
    }
}

bool restore_foreign(const std::shared_ptr<const ForeignError>& foreign) {
    // Only an error that came from Python is restored as it was; any other foreign error goes
    // through the text path.
    if (auto* python = dynamic_cast<const PythonError*>(foreign.get())) {
        python->restore();
        return true;
    }
    return false;
}
} // namespace

// A call that was stopped raises what stopped it, whatever error its work ended with.
std::nullptr_t raise_io(const IoError& error) {
    if (stop_kept()) return raise_stopped();
    if (restore_foreign(error.foreign_error())) return nullptr;
    return raise_message(exception_for(error.kind()), error.text());
}

std::nullptr_t raise_os_error(const IoError& error) {
    if (stop_kept()) return raise_stopped();
    return raise_message(PyExc_OSError, error.text());
}

std::nullptr_t raise_wrapped(const WrappedError& error) {
    if (stop_kept()) return raise_stopped();
    // A wrapped error with causes always becomes a RuntimeError with the rendered text; only one
    // without causes can give back its Python error unchanged.
    if (error.causes.empty() && restore_foreign(error.foreign)) return nullptr;
    return raise_message(PyExc_RuntimeError, error.render());
}

bool drop_ordinary_error() noexcept {
    if (!PyErr_Occurred()) return true;
    // An error that is not an Exception, such as KeyboardInterrupt, stays set, and false tells the
    // caller to end its call.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

std::string type_name(PyObject* obj) {
    // A metaclass may run Python code for the lookup.
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    if (name && PyUnicode_Check(name.get())) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size))
            return std::string(utf8, static_cast<std::size_t>(size));
    }
    drop_ordinary_error();
    return "<failed to extract type name>";
}

std::nullptr_t raise_conversion(PyObject* obj, std::string_view target) {
    std::string text = "'";
    text += type_name(obj);
    if (PyErr_Occurred()) return nullptr; // the lookup of the name must end the call
    text += "' object cannot be converted to '";
    text += target;
    text += "'";
    return raise_message(PyExc_TypeError, text);
}

void wrap_argument_error(const char* name) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref t(type), v(value), trace(tb);
    if (type != PyExc_TypeError || value == nullptr) { // a subclass of TypeError stays as it is
        PyErr_Restore(t.release(), v.release(), trace.release());
        return;
    }
    if (tb != nullptr) PyException_SetTraceback(value, tb);
    Ref message(PyObject_Str(value));
    if (!message) return;
    // Example: for the name "path", the message "'float' object cannot be converted to 'str'"
    // becomes "argument 'path': 'float' object cannot be converted to 'str'".
    Ref text(PyUnicode_FromFormat("argument '%s': %U", name, message.get()));
    if (!text) return;
    Ref wrapped(PyObject_CallFunctionObjArgs(PyExc_TypeError, text.get(), nullptr));
    if (!wrapped) return;
    // The original TypeError becomes the `__cause__` of the new one, so its traceback still shows
    // where the conversion failed. If any earlier step in building the new error fails, the error
    // set by that step stays pending instead.
    PyException_SetCause(wrapped.get(), v.release());
    PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

} // namespace qz::py
