#pragma once

#include "core/seeded_hash.hpp"

#include "json/writer.hpp"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qz::json {

class Value;
struct Member;

// A single-precision number, written by the f32 rule; a plain double takes the double rule.
struct F32 {
    float value;
};

using Array = std::vector<Value>;

// Members in insertion order. Inserting a key that is present replaces that member's value
// and keeps its first position.
class Object {
  public:
    Object();
    Object(const Object& other);
    Object& operator=(const Object& other);
    Object(Object&&) noexcept;
    Object& operator=(Object&&) noexcept;
    ~Object();

    void reserve(std::size_t n);
    void insert(std::string key, Value value);
    const Value* find(std::string_view key) const;
    std::size_t size() const noexcept;
    const std::vector<Member>& members() const noexcept { return members_; }

  private:
    void rebuild_index();

    std::vector<Member> members_;
    using Index = std::unordered_map<std::string_view, std::size_t, SeededHash>;
    // Built once an object grows past a few members, so that inserting stays linear overall;
    // the keys may come from a file, hence the seeded hash.
    std::unique_ptr<Index> index_;
};

class Value {
  public:
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, F32, double,
                                 std::string, Array, Object>;

    Value() noexcept : v_(nullptr) {}
    Value(std::nullptr_t) noexcept : v_(nullptr) {}
    Value(bool b) noexcept : v_(b) {}
    Value(std::uint64_t n) noexcept : v_(n) {}
    Value(std::int64_t n) noexcept : v_(n) {}
    Value(F32 f) noexcept : v_(f) {}
    Value(double d) noexcept : v_(d) {}
    Value(std::string s) noexcept : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) noexcept : v_(std::move(a)) {}
    Value(Object o) noexcept : v_(std::move(o)) {}

    const Storage& storage() const noexcept { return v_; }
    template <class T> const T* get() const noexcept { return std::get_if<T>(&v_); }

  private:
    Storage v_;
};

struct Member {
    std::string key;
    Value value;
};

// Writes a tree; nesting is as deep as the tree its caller built.
void write(Writer& out, const Value& value);
Text to_text(const Value& value, Layout layout);

} // namespace qz::json
