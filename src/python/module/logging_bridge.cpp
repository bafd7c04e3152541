#include "python/module/logging_bridge.hpp"

#include "core/log.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/stop.hpp"

#include <array>
#include <string>

namespace qz::py {

namespace {

constexpr int python_level(log::Level level) {
    switch (level) {
    case log::Level::Error:
        return 40;
    case log::Level::Warn:
        return 30;
    case log::Level::Info:
        return 20;
    case log::Level::Debug:
        return 10;
    case log::Level::Trace:
        break;
    }
    return 5;
}

constexpr std::array all_levels = {log::Level::Error, log::Level::Warn, log::Level::Info,
                                   log::Level::Debug, log::Level::Trace};

// "qzclass::classes::xml" names the logger "qzclass.classes.xml".
std::string logger_name(std::string_view target) {
    std::string name;
    name.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target.compare(i, 2, "::") == 0) {
            name.push_back('.');
            ++i;
        } else {
            name.push_back(target[i]);
        }
    }
    return name;
}

// Holds the interpreter lock for a scope, and keeps an exception pending in the caller (a
// record may be written while a call is failing) apart from what the logging calls do.
class LockedScope {
  public:
    LockedScope() : state_(PyGILState_Ensure()) { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~LockedScope() {
        PyErr_Clear();
        PyErr_Restore(type_, value_, traceback_);
        PyGILState_Release(state_);
    }
    LockedScope(const LockedScope&) = delete;
    LockedScope& operator=(const LockedScope&) = delete;

  private:
    PyGILState_STATE state_;
    PyObject *type_ = nullptr, *value_ = nullptr, *traceback_ = nullptr;
};

// An exception raised by the logging code we call (a handler, a filter, a logger's
// isEnabledFor) cannot travel up through the working function that wrote the record, and an
// ordinary one must not end it: it goes to sys.unraisablehook, as errors of callbacks do, and
// the call goes on with its own result. One that is not an `Exception` (KeyboardInterrupt,
// SystemExit) is the user asking to stop: it stops the call and comes out of it. A failure of
// the bridge's own making is reported, whatever its class.
void report_raised(PyObject* where, bool own_failure = false) {
    if (!PyErr_Occurred()) return;
    if (!own_failure && pending_stops_call() && keep_stop()) return;
    PyErr_WriteUnraisable(where);
}

// Runs a step of the bridge that calls logging code, and reports what it raised.
template <class F> void run_logging(PyObject* where, F&& step) {
    bool own_failure = true;
    guard<bool>(false, [&] {
        const bool done = step();
        own_failure = false;
        return done;
    });
    report_raised(where, own_failure);
}

// Each target's logger in a fixed table, filled once at the target's first record. Every
// member is read and written with the interpreter lock held.
class Bridge final : public log::Sink {
  public:
    explicit Bridge(Immortal logging) : logging_(logging) {}

    std::optional<log::LevelSet> levels(log::Target target) noexcept override {
        LockedScope locked;
        Slot& slot = slots_[static_cast<std::size_t>(target)];
        if (slot.fetched) return slot.levels;
        // A record that arrives while the logger is being fetched, from Python code that the
        // fetch runs or from another thread while that code lets the lock go, is dropped:
        // waiting could deadlock on the logging module's own lock.
        if (slot.fetching) return std::nullopt;
        // Nor does a stopping call fetch it: the next call asks again.
        if (stop_requested()) return std::nullopt;
        slot.fetching = true;
        run_logging(logging_.get(), [&] { return fetch(target, slot); });
        slot.fetching = false;
        if (stop_requested()) return std::nullopt;
        slot.fetched = true;
        return slot.levels;
    }

    void write(log::Level level, log::Target target, std::string_view message, const char* file,
               int line) noexcept override {
        LockedScope locked;
        const Slot& slot = slots_[static_cast<std::size_t>(target)];
        if (!slot.logger || (slot.levels & log::level_bit(level)) == 0) return;
        // A call that is stopping runs no more handlers.
        if (stop_requested()) return;
        run_logging(slot.logger.get(), [&] { return emit(slot, level, message, file, line); });
    }

  private:
    struct Slot {
        Immortal name; // the logger's name as a Python str
        Immortal logger;
        log::LevelSet levels = 0;
        bool fetching = false, fetched = false;
    };

    // The logger and the levels it enables, asked once. Trace records never pass, whatever
    // the logger says.
    bool fetch(log::Target target, Slot& slot) {
        const std::string name = logger_name(log::target_name(target));
        Ref text = make_str(name);
        Ref logger(PyObject_CallMethod(logging_.get(), "getLogger", "s", name.c_str()));
        if (!text || !logger) {
            report_raised(logging_.get());
            return false;
        }
        log::LevelSet levels = 0;
        for (log::Level level : all_levels) {
            Ref on(PyObject_CallMethod(logger.get(), "isEnabledFor", "i", python_level(level)));
            const int yes = on ? PyObject_IsTrue(on.get()) : -1;
            if (yes < 0) {
                report_raised(logger.get()); // a level that cannot say counts as off
                if (stop_requested()) return false;
            }
            if (yes > 0 && level != log::Level::Trace) levels |= log::level_bit(level);
        }
        slot.name = Immortal(std::move(text));
        slot.logger = Immortal(std::move(logger));
        slot.levels = levels;
        return true;
    }

    static bool emit(const Slot& slot, log::Level level, std::string_view message, const char* file,
                     int line) {
        Ref path = make_str(file), text = make_str(message);
        Ref args(PyTuple_New(0));
        if (!path || !text || !args) return false;
        Ref record(PyObject_CallMethod(slot.logger.get(), "makeRecord", "OiOiOOO", slot.name.get(),
                                       python_level(level), path.get(), line, text.get(),
                                       args.get(), Py_None));
        if (!record) return false;
        Ref handled(PyObject_CallMethod(slot.logger.get(), "handle", "O", record.get()));
        return static_cast<bool>(handled);
    }

    Immortal logging_;
    std::array<Slot, log::target_count> slots_{};
};

} // namespace

bool install_logging_bridge() {
    static Bridge* bridge = nullptr;
    if (bridge != nullptr) return true;
    Ref logging(PyImport_ImportModule("logging"));
    if (!logging) return false;
    // The import runs Python code, which may have installed it meanwhile.
    if (bridge != nullptr) return true;
    // Lives for the process: records may arrive until the very end.
    bridge = new Bridge(Immortal(std::move(logging)));
    log::install(bridge);
    return true;
}

} // namespace qz::py
