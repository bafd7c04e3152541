#include "python/logging_bridge.hpp"

#include <string>
#include <unordered_map>

#include "core/log.hpp"
#include "python/binding/errors.hpp"

namespace qz::py {

namespace {

constexpr int python_level(log::Level level) {
    switch (level) {
    case log::Level::Error: return 40;
    case log::Level::Warn: return 30;
    case log::Level::Info: return 20;
    case log::Level::Debug: return 10;
    case log::Level::Trace: break;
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

    bool enabled(log::Level level, std::string_view target) override {
        if (level == log::Level::Trace) return false;
        LockedScope locked;
        return target_of(target).enabled[static_cast<int>(level) - 1];
    }

    void write(log::Level level, std::string_view target, std::string_view message,
               const char* file, int line) override {
        if (level == log::Level::Trace) return;
        LockedScope locked;
        const Target& t = target_of(target);
        if (!t.logger || !t.enabled[static_cast<int>(level) - 1]) return;
        Ref name = make_str(t.name), path = make_str(file), text = make_str(message);
        Ref args(PyTuple_New(0));
        if (!name || !path || !text || !args) return;
        Ref record(PyObject_CallMethod(t.logger.get(), "makeRecord", "OiOiOOO", name.get(),
                                       python_level(level), path.get(), line, text.get(),
                                       args.get(), Py_None));
        if (!record) return;
        Ref handled(PyObject_CallMethod(t.logger.get(), "handle", "O", record.get()));
    }

private:
    struct Target {
        std::string name;
        Immortal logger;
        bool enabled[5] = {};
    };

    // A target's logger and the levels it enables are fetched once, at its first record.
    const Target& target_of(std::string_view target) {
        auto found = targets_.find(std::string(target));
        if (found != targets_.end()) return found->second;
        Target t;
        t.name.reserve(target.size());
        for (std::size_t i = 0; i < target.size(); ++i) {
            if (target.compare(i, 2, "::") == 0) {
                t.name.push_back('.');
                ++i;
            } else {
                t.name.push_back(target[i]);
            }
        }
        Ref logger(PyObject_CallMethod(logging_.get(), "getLogger", "s", t.name.c_str()));
        if (logger) {
            for (int i = 0; i < 5; ++i) {
                Ref on(PyObject_CallMethod(logger.get(), "isEnabledFor", "i",
                                           python_level(static_cast<log::Level>(i + 1))));
                t.enabled[i] = on && PyObject_IsTrue(on.get()) == 1;
            }
            t.logger = Immortal(std::move(logger));
        }
        PyErr_Clear();
        return targets_.emplace(std::string(target), std::move(t)).first->second;
    }

    Immortal logging_;
    std::unordered_map<std::string, Target> targets_;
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
