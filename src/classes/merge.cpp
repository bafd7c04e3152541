#include "classes/merge.hpp"

#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "classes/debug_text.hpp"
#include "core/text.hpp"

#include <unordered_map>
#include <unordered_set>

namespace qz {

namespace {

// A record of a set that was just read and is shared with nobody, for changing in place. One
// that is shared after all is copied first, so that no other holder sees a change.
template <class T> T& owned(std::shared_ptr<const T>& record) {
    if (record.use_count() != 1) record = std::make_shared<T>(*record);
    return const_cast<T&>(*record);
}

class Merger {
  public:
    Merger(ClassDefs& client, ClassDefs& server)
        : client_(client), server_(server), merged_(std::make_shared<ClassDefs>(client.mode())) {}

    std::shared_ptr<ClassDefs> run() {
        for (auto& def : client_.bit_flags()) {
            remap_options(owned(def).options, client_);
            merged_->add_bit_flags(std::move(def));
        }
        for (auto& [id, def] : client_.classes())
            merge_client_class(def);
        for (auto& [id, def] : server_.classes()) {
            ClassDef& cls = owned(def);
            cls.name = remap(cls.name, server_);
            for (FieldDef& field : cls.fields) {
                repoint_bit_flags(field);
                field.name = remap(field.name, server_);
            }
            cls.server_only = true;
            merged_->insert_class(std::move(def));
        }
        for (auto& [id, def] : client_.enums())
            take_enum(def, client_);
        for (auto& [id, def] : server_.enums())
            if (!merged_->has_enum(id)) take_enum(def, server_);
        return std::move(merged_);
    }

  private:
    // The same name in the merged table; a reference that names nothing stays as it is.
    StringPtr remap(StringPtr ref, const ClassDefs& from) {
        const auto name = from.name_of(ref);
        return name ? merged_->intern(*name) : ref;
    }

    void remap_options(std::vector<EnumOption>& options, const ClassDefs& from) {
        for (EnumOption& option : options)
            option.name = remap(option.name, from);
    }

    // A field that came from the server names a server bit-flags definition: that definition
    // joins the merged list the first time, and every such field names its merged position.
    void repoint_bit_flags(FieldDef& field) {
        if (field.field_type.tag != FieldTag::BitFlags) return;
        const std::uint32_t index = field.field_type.first;
        auto& server_list = server_.bit_flags();
        if (index >= server_list.size()) return;
        auto [slot, first_time] = bit_flags_index_.try_emplace(index, 0);
        if (first_time) {
            remap_options(owned(server_list[index]).options, server_);
            slot->second = merged_->add_bit_flags(server_list[index]);
        }
        field.field_type.first = slot->second;
    }

    void merge_client_class(std::shared_ptr<const ClassDef>& def) {
        ClassDef& cls = owned(def);
        const std::size_t own_fields = cls.fields.size();
        auto server_class = server_.classes().find(cls.class_id);
        if (server_class != server_.classes().end() &&
            server_class->second->fields.size() > own_fields) {
            std::unordered_set<std::uint32_t> known;
            known.reserve(server_class->second->fields.size());
            for (const FieldDef& field : cls.fields)
                known.insert(field.field_id);
            for (const FieldDef& field : server_class->second->fields) {
                if (!known.insert(field.field_id).second) continue;
                FieldDef& added = cls.fields.emplace_back(field);
                if (const auto name = server_.name_of(field.name))
                    added.name = client_.intern(*name);
                added.server_only = true;
            }
        }
        cls.name = remap(cls.name, client_);
        for (std::size_t i = 0; i < cls.fields.size(); ++i) {
            FieldDef& field = cls.fields[i];
            if (i >= own_fields) repoint_bit_flags(field);
            field.name = remap(field.name, client_);
        }
        if (server_class != server_.classes().end()) server_.classes().erase(server_class);
        merged_->insert_class(std::move(def));
    }

    void take_enum(std::shared_ptr<const EnumDef>& def, const ClassDefs& from) {
        EnumDef& e = owned(def);
        e.name = remap(e.name, from);
        remap_options(e.options, from);
        merged_->insert_enum(std::move(def));
    }

    ClassDefs& client_;
    ClassDefs& server_;
    std::shared_ptr<ClassDefs> merged_;
    // Server bit-flags index -> merged index.
    std::unordered_map<std::uint32_t, std::uint32_t> bit_flags_index_;
};

} // namespace

Result<std::shared_ptr<ClassDefs>> merge_defs(ClassDefs& client, ClassDefs& server) {
    if (client.mode() != server.mode())
        return IoError::invalid_data(
            str_cat("Client and server class data have different modes: Client mode: ",
                    fmt_mode(client.mode()), ", Server mode: ", fmt_mode(server.mode())));
    return Merger(client, server).run();
}

Status merge_cdb_defs(const std::string& client_defs_path, const std::string& server_defs_path,
                      const std::string& output_path) {
    auto client = read_cdb(client_defs_path);
    if (!client) return std::move(client).error();
    auto server = read_cdb(server_defs_path);
    if (!server) return std::move(server).error();
    auto merged = merge_defs(**client, **server);
    if (!merged) return std::move(merged).error();
    return save_cdb(**merged, output_path);
}

} // namespace qz
