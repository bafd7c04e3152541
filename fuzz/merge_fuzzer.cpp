// The client and server merge on any two class databases: the input is the client's bytes
// followed by the server's, which begin at the second "qzcdb". The merged set keeps every
// client class and field as it was, adds only what the client lacks, marked server-only, and
// is written in the one form that reads back as written.
#include "cdb_roundtrip.hpp"
#include "check.hpp"
#include "classes/cdb_reader.hpp"
#include "classes/class_defs.hpp"
#include "classes/merge.hpp"
#include "log_sink.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using namespace qz;

// What the merge must keep of a field, names as text; none for a reference that names nothing.
struct FieldSeen {
    std::optional<std::string> name;
    std::uint32_t field_id, flags;
    FieldType type;
    Container container;
    Storage storage;
    bool server_only;
    bool names_bit_flags; // a BitFlags field whose index is in its set's list
};

struct ClassSeen {
    std::optional<std::string> name;
    bool server_only;
    std::vector<FieldSeen> fields;
};

struct SetSeen {
    std::unordered_map<std::uint32_t, ClassSeen> classes;
    std::set<std::uint32_t> enums;
    std::size_t bit_flags;
};

std::optional<std::string> text_of(const ClassDefs& defs, StringPtr ref) {
    const auto name = defs.name_of(ref);
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

SetSeen snapshot(const ClassDefs& defs) {
    SetSeen seen{{}, {}, defs.bit_flags().size()};
    for (const ClassDef& cls : defs.classes()) {
        ClassSeen& c = seen.classes[cls.class_id];
        c.name = text_of(defs, cls.name);
        c.server_only = cls.server_only;
        for (const FieldDef& f : cls.fields)
            c.fields.push_back({text_of(defs, f.name), f.field_id, f.flags, f.field_type,
                                f.container, f.storage, f.server_only,
                                f.field_type.tag == FieldTag::BitFlags &&
                                    f.field_type.first < defs.bit_flags().size()});
    }
    for (const EnumDef& e : defs.enums())
        seen.enums.insert(e.enum_id);
    return seen;
}

// The field as the merged set holds it: the same definition, its name the same text (a name
// that resolved nowhere keeps its reference, so its text is not compared), a bit-flags index
// that still names a definition, and, where `index_kept`, the same index.
void check_field(const ClassDefs& merged, const FieldDef& got, const FieldSeen& want,
                 bool index_kept) {
    FUZZ_CHECK(got.field_id == want.field_id && got.flags == want.flags &&
                   got.container == want.container && got.storage == want.storage,
               "a merged field changed");
    if (want.name) FUZZ_CHECK(text_of(merged, got.name) == want.name, "a field name changed");
    if (want.names_bit_flags) {
        FUZZ_CHECK(got.field_type.tag == FieldTag::BitFlags &&
                       got.field_type.first < merged.bit_flags().size(),
                   "a bit-flags field lost its definition");
        if (!index_kept) return;
    }
    FUZZ_CHECK(got.field_type == want.type, "a merged field's type changed");
}

void check_merge(const ClassDefs& merged, const SetSeen& client, const SetSeen& server) {
    std::size_t classes = client.classes.size();
    for (const auto& [id, cls] : server.classes)
        classes += client.classes.contains(id) ? 0 : 1;
    FUZZ_CHECK(merged.classes().size() == classes, "the merged set has other classes");

    for (const auto& [id, want] : client.classes) {
        const ClassDef* got = merged.class_by_id(id);
        FUZZ_CHECK(got != nullptr, "a client class is missing");
        FUZZ_CHECK(got->server_only == want.server_only, "a client class changed its mark");
        if (want.name) FUZZ_CHECK(text_of(merged, got->name) == want.name, "a class renamed");
        FUZZ_CHECK(got->fields.size() >= want.fields.size(), "a client class lost fields");
        for (std::size_t i = 0; i < want.fields.size(); ++i)
            check_field(merged, got->fields[i], want.fields[i], true);

        // Appended: the server's fields of ids the client class lacks, first of each id, and
        // only from a server class with more fields.
        auto from_server = server.classes.find(id);
        std::vector<const FieldSeen*> added;
        if (from_server != server.classes.end() &&
            from_server->second.fields.size() > want.fields.size()) {
            std::set<std::uint32_t> known;
            for (const FieldSeen& f : want.fields)
                known.insert(f.field_id);
            for (const FieldSeen& f : from_server->second.fields)
                if (known.insert(f.field_id).second) added.push_back(&f);
        }
        FUZZ_CHECK(got->fields.size() == want.fields.size() + added.size(),
                   "a client class got other fields than the server's new ones");
        for (std::size_t i = 0; i < added.size(); ++i) {
            const FieldDef& field = got->fields[want.fields.size() + i];
            FUZZ_CHECK(field.server_only, "an added field is not marked server-only");
            check_field(merged, field, *added[i], false);
        }
    }

    for (const auto& [id, want] : server.classes) {
        if (client.classes.contains(id)) continue;
        const ClassDef* got = merged.class_by_id(id);
        FUZZ_CHECK(got != nullptr && got->server_only, "a server class is missing or unmarked");
        if (want.name) FUZZ_CHECK(text_of(merged, got->name) == want.name, "a class renamed");
        FUZZ_CHECK(got->fields.size() == want.fields.size(), "a server class changed fields");
        for (std::size_t i = 0; i < want.fields.size(); ++i) {
            FUZZ_CHECK(got->fields[i].server_only == want.fields[i].server_only,
                       "a server-only class's field changed its mark");
            check_field(merged, got->fields[i], want.fields[i], false);
        }
    }

    std::set<std::uint32_t> enums = client.enums;
    enums.insert(server.enums.begin(), server.enums.end());
    FUZZ_CHECK(merged.enums().size() == enums.size(), "the merged set has other enums");
    for (std::uint32_t id : enums)
        FUZZ_CHECK(merged.enum_by_id(id) != nullptr, "an enum is missing");
    FUZZ_CHECK(merged.bit_flags().size() >= client.bit_flags &&
                   merged.bit_flags().size() <= client.bit_flags + server.bit_flags,
               "the merged set has other bit-flags definitions");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz::fuzz;
    install_checking_sink();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find("qzcdb", 1), size);
    auto client = read_cdb({data, split});
    if (!client) return 0;
    auto server = read_cdb({data + split, size - split});
    if (!server) return 0;
    const SetSeen client_seen = snapshot(**client), server_seen = snapshot(**server);

    auto merged = merge_defs(**client, **server);
    if ((*client)->mode() != (*server)->mode()) {
        FUZZ_CHECK(!merged && merged.error().kind() == ErrorKind::InvalidData,
                   "sets of different modes merged");
        return 0;
    }
    FUZZ_CHECK(merged.ok(), "a merge of sets of one mode failed");
    FUZZ_CHECK((*merged)->mode() == (*client)->mode(), "the merged set has another mode");
    check_merge(**merged, client_seen, server_seen);

    // A class can outgrow what the file holds only by the fields the server adds to it.
    auto written = check_write_back(**merged);
    if (!written)
        FUZZ_CHECK(written.error().text().starts_with("Class has too many fields at offset: "),
                   "a merged set could not be written");
    return 0;
}
