#include "classes/cdb_writer.hpp"
#include "core/file.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"

namespace qz {

namespace {

constexpr auto target = log::target::classes_xml;

IoError already_exists(const std::string& output) {
    QZ_LOG(log::Level::Error, target,
           str_cat("File already exists at ", output, ". Not overwriting."));
    return IoError(ErrorKind::AlreadyExists);
}

} // namespace

Status check_output_path(const std::string& output) {
    const auto state = path_state(output);
    if (!state) return state.error();
    switch (*state) {
    case PathState::Missing:
        return {};
    case PathState::Directory:
        QZ_LOG(log::Level::Error, target,
               str_cat("A directory is not a valid output path: ", output, "."));
        return IoError(ErrorKind::InvalidFilename);
    case PathState::File:
        return already_exists(output);
    case PathState::Other:
        // A device or a pipe holds no file to keep.
        return {};
    }
    return {};
}

Status save_cdb(const ClassDefs& defs, const std::string& output) {
    if (Status checked = check_output_path(output); !checked) return checked;
    auto bytes = write_cdb(defs);
    if (!bytes) return std::move(bytes).error();
    // The last moment a stopped call can leave without a trace.
    if (stop_requested()) return IoError::stopped();
    // Created exclusively: a file that appeared since the check is left as it is.
    const auto state = path_state(output);
    Status written = state && *state == PathState::Other
                         ? write_to_device(output, bytes->data(), bytes->size())
                         : write_new_file(output, bytes->data(), bytes->size());
    if (!written && written.error().kind() == ErrorKind::AlreadyExists)
        return already_exists(output);
    return written;
}

} // namespace qz
