/*
 * Keeps an object's members in insertion order and writes value trees through a Writer. Lookups
 * scan the members until an object holds more than eight of them; from then on, a hash index maps
 * views of the keys' bytes to member positions. Any change that moves the member storage rebuilds
 * that index. Writing visits the value's variant with Emit, which calls write again for each
 * element and member value.
 */
#include "json/value.hpp"

namespace qz::json {

namespace {
constexpr std::size_t linear_limit = 8;
} // namespace

Object::Object() = default;
// The copied index would view the other object's keys, so a copy builds its own index instead.
Object::Object(const Object& other) : members_(other.members_) {
    if (other.index_ != nullptr) rebuild_index();
}
Object& Object::operator=(const Object& other) {
    if (this != &other) *this = Object(other);
    return *this;
}
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

void Object::reserve(std::size_t n) {
    members_.reserve(n);
}

std::size_t Object::size() const noexcept {
    return members_.size();
}

void Object::insert(std::string key, Value value) {
    // A duplicate key overwrites the value in place, so the member keeps its first position. The
    // pointer from find points into this object's own members.
    if (const Value* present = find(key)) {
        *const_cast<Value*>(present) = std::move(value);
        return;
    }
    const Member* before = members_.data();
    members_.push_back({std::move(key), std::move(value)});
    // With eight members or fewer there is no index, and find scans the members.
    if (members_.size() <= linear_limit) return;
    // If the storage did not move, the views already in the index still hold, and only the new key
    // is added. After a reallocation, or on the ninth insert when no index exists yet, the whole
    // index is rebuilt.
    if (index_ != nullptr && members_.data() == before) {
        index_->emplace(members_.back().key, members_.size() - 1);
        return;
    }
    rebuild_index();
}

void Object::rebuild_index() {
    // The index views the keys' bytes inside the members, which move when the storage does.
    if (index_ == nullptr) index_ = std::make_unique<Index>();
    index_->clear();
    // Reserving for the vector's capacity lets the map take every member that fits before the next
    // reallocation without rehashing.
    index_->reserve(members_.capacity());
    for (std::size_t i = 0; i < members_.size(); ++i)
        index_->emplace(members_[i].key, i);
}

const Value* Object::find(std::string_view key) const {
    if (index_ != nullptr) {
        auto it = index_->find(key);
        return it == index_->end() ? nullptr : &members_[it->second].value;
    }
    for (const Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

namespace {

struct Emit {
    Writer& out;
    void operator()(std::nullptr_t) const { out.null(); }
    void operator()(bool b) const { out.boolean(b); }
    void operator()(std::uint64_t n) const { out.u64(n); }
    void operator()(std::int64_t n) const { out.i64(n); }
    void operator()(F32 f) const { out.f32(f.value); }
    void operator()(double d) const { out.f64(d); }
    void operator()(const std::string& s) const { out.string(s); }
    void operator()(const Array& a) const {
        out.begin_array();
        for (const Value& v : a)
            write(out, v);
        out.end_array();
    }
    void operator()(const Object& o) const {
        out.begin_object();
        for (const Member& m : o.members()) {
            out.key(m.key);
            write(out, m.value);
        }
        out.end_object();
    }
};

} // namespace

void write(Writer& out, const Value& value) {
    std::visit(Emit{out}, value.storage());
}

Text to_text(const Value& value, Layout layout) {
    Writer out(layout);
    write(out, value);
    return out.take();
}

} // namespace qz::json
