#include "python/binding/stop.hpp"

#include "python/binding/collector_pause.hpp"

namespace qz::py {

constinit thread_local CallBoundary* detail::this_call QZ_TLS_FAST = nullptr;

namespace {

using detail::this_call;

// Runs the handlers of pending signals; any exception they raise ends the call. Another
// exception already pending means Python-layer code is failing on its own: it is left to fail.
bool poll_signals() noexcept {
    if (this_call == nullptr || PyErr_Occurred()) return false;
    int raised;
    {
        const CollectorPause::Lifted lifted;
        raised = PyErr_CheckSignals();
    }
    if (raised == 0) return false;
    keep_stop();
    return true;
}

} // namespace

bool pending_stops_call() noexcept {
    return PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception);
}

bool keep_stop() noexcept {
    CallBoundary* call = this_call;
    if (call == nullptr) return false;
    if (call->value_) {
        PyErr_Clear();
        return true;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    call->type_ = Ref(type);
    call->value_ = Ref(value);
    call->traceback_ = Ref(traceback);
    if (!call->value_) { // nothing was pending after all; stop for a reason that says so
        call->type_ = Ref();
        raise_internal("a call was stopped without a reason");
        return keep_stop();
    }
    stop::set_requested(true);
    return true;
}

bool stop_kept() noexcept {
    return this_call != nullptr && this_call->value_;
}

std::nullptr_t raise_stopped() noexcept {
    const CallBoundary* call = this_call;
    if (call == nullptr || !call->value_) {
        raise_internal("a call was stopped without a reason");
        return nullptr;
    }
    Ref type = call->type_.clone(), value = call->value_.clone(),
        traceback = call->traceback_.clone();
    PyErr_Restore(type.release(), value.release(), traceback.release());
    return nullptr;
}

void install_signal_poll() noexcept {
    stop::install_signal_poll(poll_signals);
}

PyObject* CallBoundary::stopped(PyObject* result) noexcept {
    // Whatever the call made or raised after it was told to stop gives way to what stopped it.
    {
        Ref dropped(result);
    }
    PyErr_Clear();
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    return nullptr;
}

} // namespace qz::py
