#pragma once

#include "json/value.hpp"
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::json {

// Takes the calls a Writer takes and builds the tree they describe, so that one producer can
// write text directly or build a tree first where it needs the tree's rule that a repeated key
// replaces the earlier member's value in place.
class TreeBuilder {
  public:
    void begin_object(std::size_t reserve = 0) {
        open_.push_back({true, {}, {}, {}});
        if (reserve != 0) open_.back().object.reserve(reserve);
    }
    void end_object() { close(); }
    void begin_array(std::size_t reserve = 0) {
        open_.push_back({false, {}, {}, {}});
        if (reserve != 0) open_.back().array.reserve(reserve);
    }
    void end_array() { close(); }
    void key(std::string_view name) { open_.back().key.assign(name); }

    void null() { add(Value(nullptr)); }
    void boolean(bool v) { add(Value(v)); }
    void u64(std::uint64_t v) { add(Value(v)); }
    void i64(std::int64_t v) { add(v < 0 ? Value(v) : Value(static_cast<std::uint64_t>(v))); }
    void f64(double v) { add(Value(v)); }
    void string(std::string_view text) { add(Value(text)); }

    // The finished tree, once every container is closed.
    Value take() noexcept { return std::move(root_); }

  private:
    struct Open {
        bool is_object;
        Object object;
        Array array;
        std::string key;
    };

    void add(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return;
        }
        Open& top = open_.back();
        if (top.is_object)
            top.object.insert(std::move(top.key), std::move(value));
        else
            top.array.push_back(std::move(value));
    }
    void close() {
        Open top = std::move(open_.back());
        open_.pop_back();
        add(top.is_object ? Value(std::move(top.object)) : Value(std::move(top.array)));
    }

    std::vector<Open> open_;
    Value root_;
};

} // namespace qz::json
