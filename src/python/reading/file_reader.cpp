#include "objects/object_file.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"
#include "python/classes/class_table.hpp"
#include "python/module/module_items.hpp"
#include "python/reading/object_read.hpp"

#include <optional>
#include <string>

namespace qz::py {

namespace {

// What a QZBinaryFileReader holds: the definition set of the table it was made from, shared,
// never the table itself.
struct FileReader {
    std::shared_ptr<const PyDefs> defs;
};

constexpr Param table_params[] = {{"table"}};

struct Construct {
    static constexpr Signature signature{"QZBinaryFileReader", "QZBinaryFileReader", table_params,
                                         CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, Arguments<Construct> args) {
        auto defs = argument<0>(args, extract_py_defs);
        if (!defs) return nullptr;
        return create_native(type, FileReader{std::move(defs)}).release();
    }
};

// A read in progress: the reader held for the length of the call, and the converted path.
struct ReadCall {
    Borrowed<FileReader> reader;
    std::string path;
    // A log handler run by the read may drop every other reference to the set.
    std::shared_ptr<const PyDefs> defs;
};

template <class Fn> std::optional<ReadCall> begin_read(PyObject* self, Arguments<Fn> args) {
    auto reader = borrow_native<FileReader>(self, file_reader_type(), "QZBinaryFileReader");
    if (!reader) return std::nullopt;
    auto path = argument<0>(args, to_text);
    if (!path) return std::nullopt;
    std::shared_ptr<const PyDefs> defs = (*reader)->defs;
    return ReadCall{std::move(*reader), std::string(*path), std::move(defs)};
}

// Reads the file whole into this thread's buffer of its kind, finds its object record with
// `locate` and builds the object. The file is closed once read; the buffer is held until the
// object is built.
template <class Locate> PyObject* read(const ReadCall& call, FileKind kind, Locate&& locate) {
    FileBuffer buffer(kind);
    if (Status read = buffer.read(call.path); !read) return raise_io(read.error());
    Result<ObjectSource> source = locate(buffer.bytes());
    if (!source) return raise_io(source.error());
    return read_python_object(call.defs, *source).release();
}

constexpr Param read_file_params[] = {{"path"}};

struct ReadFile {
    static constexpr Signature signature{"QZBinaryFileReader", "read_file", read_file_params,
                                         CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<ReadFile> args) {
        auto call = begin_read(self, args);
        if (!call) return nullptr;
        return read(*call, FileKind::Object, object_file_source);
    }
};

constexpr Param read_raw_file_params[] = {{"path"}, {"options", "0"}};

struct ReadRawFile {
    static constexpr Signature signature{"QZBinaryFileReader", "read_raw_file",
                                         read_raw_file_params, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<ReadRawFile> args) {
        auto call = begin_read(self, args);
        if (!call) return nullptr;
        std::uint32_t options = 0;
        if (given<1>(args) != nullptr) {
            auto value = argument<1>(args, to_integer<std::uint32_t>);
            if (!value) return nullptr;
            options = *value;
        }
        return read(*call, FileKind::Raw, [&](std::span<const std::uint8_t> data) {
            return Result<ObjectSource>(ObjectSource::at(BitReader(data), options));
        });
    }
};

Ref make_file_reader_type() {
    static PyMethodDef methods[] = {
        method_def<ReadFile>(), method_def<ReadRawFile>(), {nullptr, nullptr, 0, nullptr}};
    return make_type({
        "builtins.QZBinaryFileReader",
        sizeof(Native<FileReader>),
        {
            {Py_tp_new, reinterpret_cast<void*>(construct<Construct>)},
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<FileReader>)},
            {Py_tp_methods, methods},
        },
        &Construct::signature,
    });
}

} // namespace

PyTypeObject* file_reader_type() {
    return lazy_type<make_file_reader_type>();
}

} // namespace qz::py
