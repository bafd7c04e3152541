#include "classes/xml_reader.hpp"

#include "classes/class_defs.hpp"
#include "classes/field_flags.hpp"
#include "classes/xml/defaults.hpp"
#include "classes/xml/option_lists.hpp"
#include "classes/xml/pull_reader.hpp"
#include "core/debug_string.hpp"
#include "core/decimal.hpp"
#include "core/file.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace qz {

namespace {

using xml::Attribute;
using xml::Event;

constexpr std::string_view shared_pointer_prefix = "class SharedPointer";
constexpr std::string_view shared_pointer_open = "class SharedPointer<";

// Takes the pointer wrapper off a type text and says how the field is stored:
// "class SharedPointer<class Foo>" is a shared "class Foo", "char**" a pointed-to "char".
std::string_view strip_pointer_decoration(std::string_view text, std::string& scratch,
                                          Storage& storage) {
    if (text.size() >= shared_pointer_prefix.size() && text.starts_with(shared_pointer_prefix)) {
        storage = Storage::SharedPointer;
        scratch.clear();
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(shared_pointer_open, from)) != text.npos;
             from = at + shared_pointer_open.size())
            scratch.append(text.substr(from, at - from));
        scratch.append(text.substr(from));
        std::string_view stripped = scratch;
        while (stripped.ends_with('>'))
            stripped.remove_suffix(1);
        return stripped;
    }
    if (text.ends_with('*')) {
        storage = Storage::Pointer;
        while (text.ends_with('*'))
            text.remove_suffix(1);
    }
    return text;
}

std::optional<Container> container_named(std::string_view text) {
    if (text == "Static") return Container::Static;
    if (text == "Vector") return Container::Vector;
    if (text == "List") return Container::List;
    return std::nullopt;
}

// What a definition file of `size` bytes is expected to hold at most, from what real files
// take: a field's element about a hundred bytes, a class with its fields a kilobyte and more.
// Reserving that much keeps the tables from growing, and costs little where it is too much.
// Past a size no definition file reaches, the tables grow as they fill: a file's size says
// little of what it holds (a sparse file of a terabyte holds nothing).
void reserve_for_file(ClassDefs& defs, std::uint64_t size) {
    constexpr std::uint64_t largest_expected = std::uint64_t{256} << 20;
    size = std::min(size, largest_expected);
    const auto names = static_cast<std::size_t>(size / 96);
    defs.strings().reserve(names, names * 24);
    defs.reserve_classes(static_cast<std::size_t>(size / 1024));
}

class DefsBuilder {
  public:
    DefsBuilder(xml::PullReader& reader, Mode mode, std::uint64_t file_size)
        : reader_(reader), defs_(std::make_shared<ClassDefs>(mode)) {
        reserve_for_file(*defs_, file_size);
    }

    Result<std::shared_ptr<ClassDefs>> run() {
        while (true) {
            const Event event = reader_.next();
            // Asked after every event, so after every record the last one wrote, too: a set
            // cut short by a stop is no result.
            if (stop_requested()) return IoError::stopped();
            switch (event) {
            case Event::Error:
                QZ_LOG(log::Level::Error, log::target::classes_xml,
                       str_cat("Error: ", reader_.error().display()));
                return finished();
            case Event::EndDocument:
                return finished();
            case Event::StartElement: {
                const std::string_view name = reader_.local_name();
                if (name == "Class") {
                    start_class(reader_.attributes());
                } else if (name == "Property") {
                    if (Status read = read_field(reader_.attributes()); !read)
                        return std::move(read).error();
                } else if (name == "Enum") {
                    intern_waiting_names();
                    auto ended = read_option_list();
                    if (stop_requested()) return IoError::stopped();
                    if (!ended) return std::move(ended).error();
                    if (*ended == xml::ListEnd::Document) return finished();
                }
                break;
            }
            case Event::EndElement:
                if (reader_.local_name() == "Class") end_class();
                break;
            }
        }
    }

  private:
    // The set as built so far; the names of a class left unfinished are in its table all the
    // same, as they would be had each been interned where it stood.
    std::shared_ptr<ClassDefs> finished() {
        intern_waiting_names();
        return std::move(defs_);
    }

    // Field names wait here while the table's slots for them are fetched from memory, until
    // the table is needed for anything else or enough have gathered. They are interned in the
    // order they came, so the table's order is the document's.
    void wait_for_name(std::size_t field, std::string_view text) {
        // The reader's texts last only until its next event.
        waiting_.push_back(
            {field, waiting_text_.size(), text.size(), defs_->strings().prefetch(text)});
        waiting_text_.append(text);
    }

    void intern_waiting_names() {
        for (const WaitingName& w : waiting_)
            current_.fields[w.field].name =
                defs_->strings().intern({waiting_text_.data() + w.offset, w.size}, w.hash);
        waiting_.clear();
        waiting_text_.clear();
    }

    // A class start adds to the class under construction rather than starting afresh: fields
    // met before it stay.
    void start_class(const std::vector<Attribute>& attributes) {
        intern_waiting_names();
        for (const Attribute& attribute : attributes) {
            if (attribute.local_name == "Name") {
                current_.class_id = mode_hash(defs_->mode(), attribute.value);
                current_.name = defs_->intern(attribute.value);
            } else if (attribute.local_name == "Base") {
                current_.base_id = mode_hash(defs_->mode(), attribute.value);
            }
        }
    }

    void end_class() {
        intern_waiting_names();
        if (current_.name.is_none())
            QZ_LOG(log::Level::Warn, log::target::classes_xml,
                   std::string("found a class with no name? how odd."));
        defs_->insert_class(std::move(current_));
        current_.reset();
    }

    Status read_field(const std::vector<Attribute>& attributes) {
        FieldDef field;
        const std::size_t index = current_.fields.size();
        std::optional<std::string_view> name;
        for (const Attribute& attribute : attributes) {
            const std::string_view key = attribute.local_name;
            const std::string_view text = attribute.value;
            if (key == "Name") {
                name = text;
                wait_for_name(index, text);
            } else if (key == "Type") {
                if (Status typed = read_type(field, name, text); !typed) return typed;
            } else if (key == "Flags") {
                auto bits = parse_decimal<std::uint32_t>(text);
                if (!bits) return IoError::invalid_data("Not a valid u32 value.");
                field.flags = *bits;
            } else if (key == "Pointer") {
                // Only its presence counts: Pointer="false" marks a pointer too.
                if (field.storage == Storage::Plain) field.storage = Storage::Pointer;
            } else if (key == "Container") {
                auto container = container_named(text);
                if (!container)
                    return IoError::invalid_data(str_cat(text, " is not a handled container type"));
                field.container = *container;
            } else if (key == "Default") {
                // Read for the type known at this point: a Default before the Type reads as
                // Unknown and gives none.
                field.default_value = xml::parse_default_value(field.field_type, text);
            }
        }
        if (!name) QZ_LOG(log::Level::Error, log::target::classes_xml, no_name_message());
        FieldDef& added = current_.fields.emplace_back(std::move(field));
        // The default of an enum or bit-flags field may be reported by the field's name.
        if ((added.flags & (flags::BITS | flags::ENUM)) != 0 || waiting_.size() >= waiting_batch)
            intern_waiting_names();
        xml::convert_flagged_default(added, current_, *defs_);
        return {};
    }

    std::string no_name_message() const {
        std::string out = "found a field with no name? the class name is: ";
        append_debug_quoted(out, defs_->name_of(current_.name).value_or("Unknown Class"));
        return out;
    }

    Status read_type(FieldDef& field, std::optional<std::string_view> field_name,
                     std::string_view text) {
        if (!field_name)
            return IoError::invalid_data(
                str_cat("Somehow the type's name entry is missing for type ", text, "."));
        // The id hashes the type as written, decoration and all.
        field.field_id = field_id(defs_->mode(), text, *field_name);
        const std::string_view stripped = strip_pointer_decoration(text, scratch_, field.storage);
        if (auto type = parse_field_type(stripped, defs_->mode() == Mode::Tessik)) {
            field.field_type = *type;
        } else {
            QZ_LOG(log::Level::Warn, log::target::classes_xml, [&] {
                std::string out = "Have not yet handled: ";
                append_debug_quoted(out, stripped);
                return out;
            }());
        }
        return {};
    }

    // An Enum element is the option list of the last field, when that field is one of bit
    // flags or an enum; otherwise it and its options are passed over.
    Result<xml::ListEnd> read_option_list() {
        if (current_.fields.empty()) return xml::ListEnd::Closed;
        FieldDef& last = current_.fields.back();
        if ((last.flags & flags::BITS) != 0)
            return xml::read_bitflags_options(reader_, last, current_, *defs_);
        if (last.field_type.tag == FieldTag::Enum) return xml::read_enum_options(reader_, *defs_);
        return xml::ListEnd::Closed;
    }

    struct WaitingName {
        std::size_t field, offset, size;
        std::uint64_t hash;
    };
    // Enough names for their fetches to overlap, few enough for the lines to stay in cache.
    static constexpr std::size_t waiting_batch = 32;

    xml::PullReader& reader_;
    std::shared_ptr<ClassDefs> defs_;
    ClassDraft current_;
    std::vector<WaitingName> waiting_;
    std::string waiting_text_;
    std::string scratch_;
};

} // namespace

Result<std::shared_ptr<ClassDefs>> read_xml_defs(const std::string& path, Mode mode) {
    auto reader = xml::PullReader::open(path);
    if (!reader) return std::move(reader).error();
    return DefsBuilder(*reader, mode, file_size(path)).run();
}

} // namespace qz
