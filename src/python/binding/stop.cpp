#include "python/binding/stop.hpp"

namespace qz::py {

namespace {

// The call running on this thread. Between calls nothing is kept, so nothing is left to release
// when the thread ends.
struct ThreadCall {
    CallBoundary::Kept kept;
    unsigned depth = 0;
};
thread_local ThreadCall this_call;

// Runs the handlers of pending signals; any exception they raise ends the call. Another
// exception already pending means Python-layer code is failing on its own: it is left to fail.
bool poll_signals() noexcept {
    if (this_call.depth == 0 || PyErr_Occurred()) return false;
    if (PyErr_CheckSignals() == 0) return false;
    keep_stop();
    return true;
}

} // namespace

bool pending_stops_call() noexcept {
    return PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception);
}

bool keep_stop() noexcept {
    if (this_call.depth == 0) return false;
    CallBoundary::Kept& kept = this_call.kept;
    if (kept.value) {
        PyErr_Clear();
        return true;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    kept.type = Ref(type);
    kept.value = Ref(value);
    kept.traceback = Ref(traceback);
    if (!kept.value) { // nothing was pending after all; stop for a reason that says so
        kept.type = Ref();
        raise_internal("a call was stopped without a reason");
        return keep_stop();
    }
    stop::set_requested(true);
    return true;
}

bool stop_kept() noexcept {
    return static_cast<bool>(this_call.kept.value);
}

std::nullptr_t raise_stopped() noexcept {
    const CallBoundary::Kept& kept = this_call.kept;
    if (!kept.value) {
        raise_internal("a call was stopped without a reason");
        return nullptr;
    }
    Ref type = kept.type.clone(), value = kept.value.clone(), traceback = kept.traceback.clone();
    PyErr_Restore(type.release(), value.release(), traceback.release());
    return nullptr;
}

void install_signal_poll() noexcept {
    stop::install_signal_poll(poll_signals);
}

CallBoundary::CallBoundary() noexcept : outer_(std::move(this_call.kept)) {
    this_call.kept = Kept{};
    ++this_call.depth;
    stop::set_requested(false);
}

CallBoundary::~CallBoundary() {
    --this_call.depth;
    this_call.kept = std::move(outer_);
    stop::set_requested(static_cast<bool>(this_call.kept.value));
}

PyObject* CallBoundary::finish(PyObject* result) noexcept {
    Ref made(result);
    // Its handlers may stop the call still.
    log_.close();
    Kept& kept = this_call.kept;
    if (!kept.value) return made.release();
    // Whatever the call made or raised after it was told to stop gives way to what stopped it.
    made = Ref();
    PyErr_Clear();
    PyErr_Restore(kept.type.release(), kept.value.release(), kept.traceback.release());
    return nullptr;
}

} // namespace qz::py
