#pragma once

// src/python/mapdata: NavFile and PoiFile with `parse_nav` and `parse_poi`, one shape for both.

#include "mapdata/record_text.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/stop.hpp"
#include "python/binding/type_builder.hpp"
#include "python/export/kept_buffer.hpp"
#include "python/export/str_builder.hpp"

#include "json/writer.hpp"
#include <optional>
#include <string>
#include <string_view>

// The shape shared by the two map-file classes. A `Traits` type supplies
//   using Payload;                                the parsed file
//   static constexpr const char* qualified_name;  "builtins." and the class name
//   static Result<Payload> read(const std::string& path);
//   static Ref create(Payload);                   a new instance holding the payload
//   static std::optional<Borrowed<Payload>> borrow(PyObject*);
//   static std::optional<std::string_view> to_json(const Payload&, json::Buffer&, TextSink*);
//                                                 none when the call was stopped
//   static constexpr Signature parse_signature, to_json_signature;
namespace qz::py::map_file {

// A read-only property: `Get` turns the borrowed payload into a new Python object.
template <class Traits, PyObject* (*Get)(const typename Traits::Payload&)>
PyObject* property(PyObject* self, void*) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto payload = Traits::borrow(self);
        if (!payload) return nullptr;
        return Get(**payload);
    });
}

template <class Traits> struct ToJson {
    static constexpr Signature signature = Traits::to_json_signature;
    static PyObject* call(PyObject* self, Arguments<ToJson>) {
        auto payload = Traits::borrow(self);
        if (!payload) return nullptr;
        KeptBuffer buffer;
        StrSink sink;
        const auto rest = Traits::to_json(**payload, buffer.get(), &sink);
        if (!rest) return sink.failed ? nullptr : raise_stopped();
        if (!sink.text.append(*rest)) return nullptr;
        return sink.text.finish().release();
    }

  private:
    // The text goes into the str piece by piece, as it is written.
    struct StrSink final : TextSink {
        bool take(std::string_view piece) override {
            failed = !text.append(piece);
            return !failed;
        }
        StrBuilder text;
        // Whether a piece could not be added, with the Python error set.
        bool failed = false;
    };
};

// The module function: every failure of the read is OSError itself, whatever its kind.
template <class Traits> struct Parse {
    static constexpr Signature signature = Traits::parse_signature;
    static PyObject* call(PyObject*, Arguments<Parse> args) {
        auto path = argument<0>(args, to_text);
        if (!path) return nullptr;
        auto payload = Traits::read(std::string(*path));
        if (!payload) return raise_os_error(payload.error());
        return Traits::create(std::move(payload).value()).release();
    }
};

inline constexpr Param path_params[] = {{"path"}};

template <class Traits> Ref make_class(PyGetSetDef* properties) {
    static PyMethodDef methods[] = {method_def<ToJson<Traits>>(), {nullptr, nullptr, 0, nullptr}};
    return make_type({
        Traits::qualified_name,
        sizeof(Native<typename Traits::Payload>),
        {
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<typename Traits::Payload>)},
            {Py_tp_methods, methods},
            {Py_tp_getset, properties},
        },
    });
}

inline PyObject* new_count(std::size_t n) {
    return PyLong_FromSize_t(n);
}

} // namespace qz::py::map_file
