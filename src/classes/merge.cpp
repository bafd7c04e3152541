/*
 * Merges a client and a server class database of the same mode into a new one. Merger.run copies
 * the client's bit-flags definitions, then each client class widened with any server fields it
 * lacks, then the server-only classes, then the client's enums and any server enums not already
 * present. Every name is re-interned into the merged string table. A server bit-flags definition
 * joins only when a copied server field refers to it. Each loop polls for a stop, weighted by
 * record size, and a stop gives back no result.
 */
#include "classes/merge.hpp"

#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "classes/debug_text.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"

#include <unordered_map>
#include <unordered_set>

namespace qz {

namespace {

// Copies the fields so the draft can be extended and renamed without touching the source set.
ClassDraft draft_of(const ClassDef& def) {
    return {{def.fields.begin(), def.fields.end()},
            def.name,
            def.base_id,
            def.class_id,
            def.server_only};
}

// Builds the merged set from copies of the records of the two sets, which it has just read and
// shares with nobody.
class Merger {
  public:
    // The merged set takes the client's mode; merge_defs has already checked that the server's
    // mode matches.
    Merger(ClassDefs& client, const ClassDefs& server)
        : client_(client), server_(server), merged_(std::make_shared<ClassDefs>(client.mode())) {}

    // Null when the call was stopped first.
    std::shared_ptr<ClassDefs> run() {
        // Client fields keep their bit-flags index unchanged, so the client's definitions go in
        // first, in their own order.
        for (const BitFlagsDef& def : client_.bit_flags()) {
            // The poll weight grows with the record: for example, 40 options count as 1 + 40/16 =
            // 3.
            if (poll_.stop(1 + def.options.size() / 16)) return nullptr;
            merged_->add_bit_flags(BitFlagsDraft{remapped(def.options, client_), def.inner_type});
        }
        for (const ClassDef& def : client_.classes()) {
            if (poll_.stop(1 + def.fields.size())) return nullptr;
            merge_client_class(def);
        }
        // The server classes the client has were merged into the client's.
        for (const ClassDef& def : server_.classes()) {
            if (poll_.stop(1 + def.fields.size())) return nullptr;
            if (client_.class_by_id(def.class_id) == nullptr) take_server_class(def);
        }
        for (const EnumDef& def : client_.enums()) {
            if (poll_.stop(1 + def.options.size() / 16)) return nullptr;
            take_enum(def, client_);
        }
        for (const EnumDef& def : server_.enums()) {
            if (poll_.stop(1 + def.options.size() / 16)) return nullptr;
            // This is checked against the merged set, so a client enum wins over a server enum
            // with the same id.
            if (!merged_->has_enum(def.enum_id)) take_enum(def, server_);
        }
        return std::move(merged_);
    }

  private:
    // The same name in the merged table; a reference that names nothing stays as it is.
    StringPtr remap(StringPtr ref, const ClassDefs& from) {
        const auto name = from.name_of(ref);
        return name ? merged_->intern(*name) : ref;
    }

    std::vector<EnumOption> remapped(std::span<const EnumOption> options, const ClassDefs& from) {
        std::vector<EnumOption> copy(options.begin(), options.end());
        for (EnumOption& option : copy)
            option.name = remap(option.name, from);
        return copy;
    }

    // A field that came from the server names a server bit-flags definition: that definition
    // joins the merged list the first time, and every such field names its merged position.
    void repoint_bit_flags(FieldDef& field) {
        if (field.field_type.tag != FieldTag::BitFlags) return;
        const std::uint32_t index = field.field_type.first;
        const BitFlagsDef* def = server_.bit_flags_by_index(index);
        if (def == nullptr) return;
        // try_emplace files a placeholder 0 and reports whether the index was new, so each server
        // definition is added once, however many fields name it.
        auto [slot, first_time] = bit_flags_index_.try_emplace(index, 0);
        if (first_time)
            slot->second = merged_->add_bit_flags(
                BitFlagsDraft{remapped(def->options, server_), def->inner_type});
        field.field_type.first = slot->second;
    }

    void merge_client_class(const ClassDef& def) {
        ClassDraft cls = draft_of(def);
        const std::size_t own_fields = cls.fields.size();
        const ClassDef* server_class = server_.class_by_id(cls.class_id);
        // Server fields are added only when the server's class has more fields than the client's;
        // field ids decide which fields are new.
        if (server_class != nullptr && server_class->fields.size() > own_fields) {
            std::unordered_set<std::uint32_t> known;
            known.reserve(server_class->fields.size());
            for (const FieldDef& field : cls.fields)
                known.insert(field.field_id);
            for (const FieldDef& field : server_class->fields) {
                // insert fails for ids the client class already has and for repeats in the server
                // list, so those fields are skipped.
                if (!known.insert(field.field_id).second) continue;
                FieldDef& added = cls.fields.emplace_back(field);
                // Named in the client's table first, and from there in the merged one.
                if (const auto name = server_.name_of(field.name))
                    added.name = client_.intern(*name);
                added.server_only = true;
            }
        }
        cls.name = remap(cls.name, client_);
        for (std::size_t i = 0; i < cls.fields.size(); ++i) {
            FieldDef& field = cls.fields[i];
            // Only the appended server fields are repointed; the client's own fields keep indices
            // that match the client definitions copied first.
            if (i >= own_fields) repoint_bit_flags(field);
            field.name = remap(field.name, client_);
        }
        merged_->insert_class(std::move(cls));
    }

    void take_server_class(const ClassDef& def) {
        ClassDraft cls = draft_of(def);
        cls.name = remap(cls.name, server_);
        for (FieldDef& field : cls.fields) {
            repoint_bit_flags(field);
            field.name = remap(field.name, server_);
        }
        cls.server_only = true;
        merged_->insert_class(std::move(cls));
    }

    void take_enum(const EnumDef& def, const ClassDefs& from) {
        const StringPtr name = remap(def.name, from);
        merged_->insert_enum(
            EnumDraft{remapped(def.options, from), def.inner_type, name, def.enum_id});
    }

    ClassDefs& client_;
    const ClassDefs& server_;
    std::shared_ptr<ClassDefs> merged_;
    StopPoll poll_;
    // Server bit-flags index -> merged index.
    std::unordered_map<std::uint32_t, std::uint32_t> bit_flags_index_;
};

} // namespace

Result<std::shared_ptr<ClassDefs>> merge_defs(ClassDefs& client, const ClassDefs& server) {
    // Mixed modes are refused before any copying, and the message names both modes.
    if (client.mode() != server.mode())
        return IoError::invalid_data(
            str_cat("Client and server class data have different modes: Client mode: ",
                    fmt_mode(client.mode()), ", Server mode: ", fmt_mode(server.mode())));
    std::shared_ptr<ClassDefs> merged = Merger(client, server).run();
    // run returns null only when it was stopped.
    if (!merged) return IoError::stopped();
    return merged;
}

Status merge_cdb_defs(const std::string& client_defs_path, const std::string& server_defs_path,
                      const std::string& output_path) {
    // Each step returns the first error it meets. The server file is not read if the client's read
    // fails, and nothing is saved unless the merge finished.
    auto client = read_cdb(client_defs_path);
    if (!client) return std::move(client).error();
    auto server = read_cdb(server_defs_path);
    if (!server) return std::move(server).error();
    auto merged = merge_defs(**client, **server);
    if (!merged) return std::move(merged).error();
    return save_cdb(**merged, output_path);
}

} // namespace qz
