#include "python/logging_bridge.hpp"

#include "core/log.hpp"
#include "python/binding/errors.hpp"

#include <deque>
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

// Holds the interpreter lock for a scope, and keeps any exception pending in the caller apart
// from what the logging calls do.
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

class Bridge final : public log::Sink {
  public:
    explicit Bridge(Immortal logging) : logging_(logging) {}

    // Asked before every record is built: after a target's first record this is a lookup
    // among the few known targets, with no allocation and no call into Python.
    bool enabled(log::Level level, std::string_view target) override {
        if (level == log::Level::Trace) return false;
        const Target* t = find(target);
        if (t == nullptr) {
            LockedScope locked;
            t = &fetch(target);
        }
        return t->enabled[static_cast<int>(level) - 1];
    }

    void write(log::Level level, std::string_view target, std::string_view message,
               const char* file, int line) override {
        if (level == log::Level::Trace) return;
        LockedScope locked;
        const Target* found = find(target);
        const Target& t = found != nullptr ? *found : fetch(target);
        if (!t.logger || !t.name || !t.enabled[static_cast<int>(level) - 1]) return;
        Ref path = make_str(file), text = make_str(message);
        Ref args(PyTuple_New(0));
        if (!path || !text || !args) return;
        Ref record(PyObject_CallMethod(t.logger.get(), "makeRecord", "OiOiOOO", t.name.get(),
                                       python_level(level), path.get(), line, text.get(),
                                       args.get(), Py_None));
        if (!record) return;
        Ref handled(PyObject_CallMethod(t.logger.get(), "handle", "O", record.get()));
    }

  private:
    struct Target {
        std::string target;
        Immortal name; // the logger's name as a Python str
        Immortal logger;
        bool enabled[5] = {};
    };

    const Target* find(std::string_view target) const noexcept {
        for (const Target& t : targets_)
            if (t.target == target) return &t;
        return nullptr;
    }

    // A target's logger and the levels it enables are fetched once, at its first record.
    // Called with the interpreter lock held.
    const Target& fetch(std::string_view target) {
        Target t;
        t.target.assign(target);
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
        t.name = Immortal(make_str(name));
        Ref logger(PyObject_CallMethod(logging_.get(), "getLogger", "s", name.c_str()));
        if (logger) {
            for (int i = 0; i < 5; ++i) {
                Ref on(PyObject_CallMethod(logger.get(), "isEnabledFor", "i",
                                           python_level(static_cast<log::Level>(i + 1))));
                t.enabled[i] = on && PyObject_IsTrue(on.get()) == 1;
            }
            t.logger = Immortal(std::move(logger));
        }
        PyErr_Clear();
        return targets_.emplace_back(std::move(t));
    }

    Immortal logging_;
    // A deque keeps each target where it is as more arrive; there are only a handful.
    std::deque<Target> targets_;
};

} // namespace

bool install_logging_bridge() {
    static Bridge* bridge = nullptr;
    if (bridge != nullptr) return true;
    Ref logging(PyImport_ImportModule("logging"));
    if (!logging) return false;
    // Lives for the process: records may arrive until the very end.
    bridge = new Bridge(Immortal(std::move(logging)));
    log::install(bridge);
    return true;
}

} // namespace qz::py
