#include "classes/xml/pull_reader.hpp"

#include "classes/xml/attribute_limit.hpp"
#include "core/buffered_file.hpp"
#include "core/debug_string.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qz::xml {

namespace {

// Nothing that loads, substitutes or validates: no XML_PARSE_NOENT, XML_PARSE_DTDLOAD,
// XML_PARSE_DTDATTR or XML_PARSE_DTDVALID.
//
// XML_PARSE_HUGE turns off the parser's own entity-amplification check, which weighs the
// references inside an entity against the size of that entity's text alone: a small entity
// nested two levels deep in content was taken for a reference loop. The expansion budget, the
// entity nesting bound, the depth bound and the bound on input held back below hold in its
// place; the lengths of names and texts it lifts cannot outgrow the file and the expansion
// budget.
constexpr int parse_options = XML_PARSE_NONET | XML_PARSE_HUGE;

// The push parser holds back the input of a piece of markup it has not seen the end of, and
// looks through all of it again with every chunk: past this much, the document is refused, as
// the parser itself would without XML_PARSE_HUGE.
constexpr std::ptrdiff_t max_held_input = 10'000'000;

// Bytes that entity replacement may produce in all, beyond a fixed allowance, per byte of
// input read so far. A document that needs more is not one of ours.
constexpr std::uint64_t expansion_allowance = 1u << 20;
constexpr std::uint64_t expansion_per_input_byte = 4;

// Entities within entities: each level of a reference used in content is parsed in a parser
// of its own, on the stack of the one before.
constexpr int max_entity_depth = 40;

// Class definitions nest a handful of levels; the parser itself bounds depth only when it
// builds a tree, which this reader does not.
constexpr std::size_t max_depth = 256;

// Elements of class definitions carry a handful of attributes each, and namespaces are rare.
constexpr std::size_t max_attributes = 256;
constexpr std::size_t max_namespaces = 256;

std::string too_many_attributes() {
    return str_cat("Too many attributes in one element: more than ", max_attributes);
}

std::string too_many_choices() {
    return str_cat("Too many choices in one declaration: more than ", max_attributes);
}

// The error of a limit that a scan met.
std::string limit_error(const AttributeLimit& limit) {
    return limit.over_choices() ? too_many_choices() : too_many_attributes();
}

std::string_view as_view(const xmlChar* text) {
    return text == nullptr ? std::string_view{}
                           : std::string_view(reinterpret_cast<const char*>(text));
}

// libxml2 ends its messages with a line feed. Some quote the document, cut at a byte count
// that may fall inside a character: the text is made valid UTF-8, as every log record and
// error text is.
std::string trimmed_message(const char* message) {
    std::string text = message == nullptr ? std::string{} : std::string(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (check_utf8(text)) text = utf8_lossy(text);
    return text;
}

// The parser reports a start tag before it looks for the ">" that ends it, and reports a tag cut
// off by the end of the input all the same before it refuses it.
bool tag_ends_here(xmlParserCtxtPtr current) {
    const xmlChar* at = current->input == nullptr ? nullptr : current->input->cur;
    return at != nullptr && (at[0] == '>' || (at[0] == '/' && at[1] == '>'));
}

// Some of libxml2's messages (a failed encoding conversion, a refused entity declaration, the
// push parser's own) go to the thread's handlers instead of the parser's. While the parser
// runs they are taken to the two given here; the thread's own are put back after.
class MessageRoute {
  public:
    MessageRoute(void* context, xmlStructuredErrorFunc handler, xmlGenericErrorFunc generic)
        : structured_(xmlStructuredError), structured_context_(xmlStructuredErrorContext),
          generic_(xmlGenericError), generic_context_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(context, handler);
        xmlSetGenericErrorFunc(context, generic);
    }
    MessageRoute(const MessageRoute&) = delete;
    MessageRoute& operator=(const MessageRoute&) = delete;
    ~MessageRoute() {
        xmlSetStructuredErrorFunc(structured_context_, structured_);
        xmlSetGenericErrorFunc(generic_context_, generic_);
    }

  private:
    xmlStructuredErrorFunc structured_;
    void* structured_context_;
    xmlGenericErrorFunc generic_;
    void* generic_context_;
};

} // namespace

std::string XmlError::display() const {
    return str_cat(line, ':', column, ' ', message);
}

std::string XmlError::debug() const {
    std::string out = str_cat("XmlError { line: ", line, ", column: ", column, ", message: ");
    append_debug_quoted(out, message);
    out += " }";
    return out;
}

// The parser pushes; this side queues what one chunk of input produced and hands it out one
// event at a time, so every event before an error is seen, in order, before the error.
struct PullReader::State {
    struct Span {
        std::size_t offset = 0, size = 0;
    };
    struct Item {
        Event kind;
        // A warning is logged when next() reaches it; `name` holds its text.
        bool warning = false;
        Span name;
        std::size_t attr_begin = 0, attr_end = 0;
    };
    struct RawAttribute {
        Span name, value;
    };

    explicit State(BufferedFile f) : file(std::move(f)), chunk(BufferedFile::buffer_size) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (ctxt != nullptr) {
            if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(ctxt);
        }
    }

    BufferedFile file;
    std::vector<char> chunk;
    AttributeLimit attribute_limit{max_attributes};
    // The markup the parser holds back: where it begins in the decoded text, the parser's
    // state meanwhile, and how much of it the limit has seen.
    AttributeLimit held_limit{max_attributes};
    std::optional<std::uint64_t> held_start;
    xmlParserInputState held_in = XML_PARSER_EOF;
    std::size_t held_scanned = 0;
    // Internal entities whose replacement text was found within the limits.
    std::unordered_set<const xmlEntity*> checked_entities;
    xmlParserCtxtPtr ctxt = nullptr;
    std::uint64_t expanded = 0;
    // Per open element, the namespaces it declares.
    std::vector<int> open_namespaces;
    std::size_t namespaces_in_scope = 0;
    bool seen_element = false;
    bool terminating = false;
    bool input_done = false;
    bool stopped = false;
    // Asked once per chunk, weighed by its size, and once per event.
    StopPoll poll;
    // What a callback threw, kept until the parser has returned.
    std::exception_ptr failure;

    std::string arena;
    std::vector<Item> items;
    std::vector<RawAttribute> raw_attributes;
    std::size_t cursor = 0;

    // The first error; it ends the document.
    XmlError error;
    Event final_event = Event::EndDocument;
    bool finished = false;
    std::string_view name;
    std::vector<Attribute> attributes;

    static State& of(void* ctx) {
        return *static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }

    // Every callback runs its body through here. An exception must not unwind through the
    // parser's C frames: it is kept, the parser is stopped, and refill() raises it again once
    // the parser has returned. Nothing here allocates.
    template <class Body> void contained(void* current, Body&& body) noexcept {
        try {
            body();
        } catch (...) {
            if (!failure) failure = std::current_exception();
            halt(static_cast<xmlParserCtxtPtr>(current));
        }
    }

    // Stops the document at the first error. The parser is not halted the library's way from
    // inside a callback, which frees the input it may still hold pointers into; `current` (the
    // parser of the entity being read, if any) and the document's parser are told to deliver
    // nothing more and to end their loops, and no more input is fed. A parser of an enclosing
    // entity is stopped in turn when it next asks for an entity.
    void halt(xmlParserCtxtPtr current) noexcept {
        stopped = true;
        for (xmlParserCtxtPtr c : {ctxt, current}) {
            if (c == nullptr) continue;
            c->wellFormed = 0;
            c->disableSAX = 1;
            c->instate = XML_PARSER_EOF;
        }
    }

    Span store(std::string_view text) {
        Span span{arena.size(), text.size()};
        arena.append(text);
        return span;
    }

    int line() const { return ctxt == nullptr ? 0 : xmlSAX2GetLineNumber(ctxt); }
    int column() const { return ctxt == nullptr ? 0 : xmlSAX2GetColumnNumber(ctxt); }
    // Input fed to the parser that it has not yet got past.
    std::ptrdiff_t held_input() const {
        return ctxt == nullptr || ctxt->input == nullptr ? 0 : ctxt->input->end - ctxt->input->cur;
    }

    // Everything after the first error is dropped.
    void push_error(XmlError err, xmlParserCtxtPtr current = nullptr) {
        if (stopped) return;
        halt(current);
        items.push_back({Event::Error, false, {}, 0, 0});
        error = std::move(err);
    }

    void push_warning(const XmlError& warning) {
        if (stopped) return;
        items.push_back({Event::Error, true, store(warning.display()), 0, 0});
    }

    // Every message of the library: errors end the document, warnings go to the log.
    void on_message(const xmlError& err, xmlParserCtxtPtr current) {
        std::string message = trimmed_message(err.message);
        // At the end of the input the parser says "Extra content at the end of the document"
        // for a document that is in fact cut short.
        if (terminating && err.code == XML_ERR_DOCUMENT_END)
            message = seen_element ? "Premature end of data: an element is not closed"
                                   : "Document is empty";
        // A document whose bytes stop being text in its encoding says so.
        if (err.domain == XML_FROM_I18N) message = str_cat("encoding error: ", message);
        // Messages from outside the parser carry no position; the parser's is the nearest.
        XmlError located = err.line > 0 ? XmlError{err.line, err.int2, std::move(message)}
                                        : XmlError{line(), column(), std::move(message)};
        if (err.level == XML_ERR_WARNING)
            push_warning(located);
        else
            push_error(std::move(located), current);
    }

    // The parser's own messages, `ctx` being the parser that raised them.
    static void on_parser_message(void* ctx, xmlErrorPtr err) {
        State& self = of(ctx);
        self.contained(ctx, [&] {
            if (err != nullptr) self.on_message(*err, static_cast<xmlParserCtxtPtr>(ctx));
        });
    }

    // Messages the library sends to the thread's handler, `ctx` being this state. Callbacks
    // see that it has stopped; the parser that raised the message is not known here.
    static void on_library_message(void* ctx, xmlErrorPtr err) {
        State& self = *static_cast<State*>(ctx);
        self.contained(nullptr, [&] {
            if (err != nullptr) self.on_message(*err, nullptr);
        });
    }

    // Messages written as text, without a level: the library uses this channel for failures.
    static void on_library_text(void* ctx, const char* format, ...) {
        State& self = *static_cast<State*>(ctx);
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        self.contained(
            nullptr, [&] { self.push_error({self.line(), self.column(), trimmed_message(text)}); });
    }

    // An external entity is never handed out from here, and since nothing asks the parser to
    // load or substitute entities, one used in content is passed over and one used in an
    // attribute value is an error. Internal ones count against the expansion budget.
    //
    // A parser that finds no entity here looks the name up itself unless it is stopped, so
    // once the document has stopped, every parser that asks is stopped too.
    static xmlEntityPtr get_entity(void* ctx, const xmlChar* name) {
        State& self = of(ctx);
        xmlEntityPtr found = nullptr;
        self.contained(ctx, [&] {
            if (self.stopped) return self.halt(static_cast<xmlParserCtxtPtr>(ctx));
            xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
            if (entity == nullptr) return;
            if (entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
                entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
                return;
            if (!self.within_entity_depth(ctx)) return;
            if (!self.charge(static_cast<std::uint64_t>(entity->length), ctx)) return;
            if (!self.within_attribute_limit(entity, ctx)) return;
            found = entity;
        });
        return found;
    }

    // The parser counts the levels of entities it is inside, in content and in values alike.
    bool within_entity_depth(void* current) {
        auto* context = static_cast<xmlParserCtxtPtr>(current);
        if (context->depth < max_entity_depth) return true;
        push_error({line(), column(), "Entity references nest too deeply"}, context);
        return false;
    }

    // A replacement text is markup like the document's own, and is held to the same limit
    // where it is used as such: not in the declarations, where it is looked up as it is
    // declared and where it can only stand in attribute values.
    bool within_attribute_limit(const xmlEntity* entity, void* current) {
        if (entity->etype != XML_INTERNAL_GENERAL_ENTITY ||
            static_cast<xmlParserCtxtPtr>(current)->inSubset != 0)
            return true;
        return scanned_within_limit(entity, current, false);
    }

    // Scans the replacement text of `entity` the first time it is used, as content or as
    // declarations.
    bool scanned_within_limit(const xmlEntity* entity, void* current, bool declarations) {
        if (checked_entities.contains(entity)) return true;
        AttributeLimit limit(max_attributes);
        if (declarations) limit.enter_declarations();
        if (limit.scan(as_view(entity->content))) {
            push_error(
                {line(), column(), declarations ? too_many_choices() : too_many_attributes()},
                static_cast<xmlParserCtxtPtr>(current));
            return false;
        }
        checked_entities.insert(entity);
        return true;
    }

    static xmlEntityPtr get_parameter_entity(void* ctx, const xmlChar* name) {
        State& self = of(ctx);
        xmlEntityPtr found = nullptr;
        self.contained(ctx, [&] {
            if (self.stopped) return self.halt(static_cast<xmlParserCtxtPtr>(ctx));
            xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctx, name);
            if (entity == nullptr || entity->etype != XML_INTERNAL_PARAMETER_ENTITY) return;
            if (!self.within_entity_depth(ctx)) return;
            if (!self.charge(static_cast<std::uint64_t>(entity->length), ctx)) return;
            if (!self.within_choice_limit(entity, ctx)) return;
            found = entity;
        });
        return found;
    }

    // The replacement text of a parameter entity is declarations, held to the limit of the
    // document's own.
    bool within_choice_limit(const xmlEntity* entity, void* current) {
        return scanned_within_limit(entity, current, true);
    }

    // The end of the document type declaration. The attribute defaults it declares are no
    // part of the text and the reader takes none; left to the parser, it would add all of
    // them to every start tag of their element, each compared with every attribute before it.
    static void on_declarations_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* current = static_cast<xmlParserCtxtPtr>(ctx);
        if (current->attsDefault == nullptr) return;
        xmlHashFree(current->attsDefault, xmlHashDefaultDeallocator);
        current->attsDefault = nullptr;
    }

    static xmlParserInputPtr resolve_nothing(void*, const xmlChar*, const xmlChar*) {
        return nullptr;
    }

    bool charge(std::uint64_t bytes, void* current) {
        expanded += bytes;
        const std::uint64_t allowed =
            expansion_allowance + expansion_per_input_byte * file.position();
        if (expanded <= allowed) return true;
        push_error({line(), column(), "entity expansion exceeds the limit"},
                   static_cast<xmlParserCtxtPtr>(current));
        return false;
    }

    static void on_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*,
                         int nb_namespaces, const xmlChar**, int nb_attributes, int nb_defaulted,
                         const xmlChar** attrs) {
        State& self = of(ctx);
        self.contained(ctx, [&] {
            self.start_element(static_cast<xmlParserCtxtPtr>(ctx), localname, nb_namespaces,
                               nb_attributes - nb_defaulted, attrs);
        });
    }

    // Defaulted attributes come last and are not part of the text: only the `written` ones
    // are taken.
    void start_element(xmlParserCtxtPtr current, const xmlChar* localname, int namespaces,
                       int written, const xmlChar** attrs) {
        if (stopped) return;
        seen_element = true;
        // Nothing may come of a tag whose end the parser never saw: it reports the error next.
        if (!tag_ends_here(current)) return;
        // The limit as the scans of the input count it, every "=" of the tag: a tag small
        // enough to be parsed in the chunk that brought it is known only here when the bytes
        // of its markup are not those of ASCII.
        if (static_cast<std::size_t>(written) + static_cast<std::size_t>(namespaces) >
            max_attributes)
            return push_error({line(), column(), too_many_attributes()}, current);
        if (!open_element(namespaces, current)) return;
        Item item{Event::StartElement, false, store(as_view(localname)), 0, 0};
        item.attr_begin = raw_attributes.size();
        for (int i = 0; i < written; ++i) {
            const xmlChar** a = attrs + 5 * i;
            const std::string_view value(reinterpret_cast<const char*>(a[3]),
                                         static_cast<std::size_t>(a[4] - a[3]));
            RawAttribute raw{store(as_view(a[0])), {}};
            if (value.find('&') == std::string_view::npos) {
                raw.value = store(value);
            } else if (!resolve_references(current, value, raw.value)) {
                return;
            }
            raw_attributes.push_back(raw);
        }
        item.attr_end = raw_attributes.size();
        items.push_back(item);
    }

    // An attribute value still holds its references ("&name;", and "&#38;" for a literal
    // ampersand). Every replacement text is looked up, and so charged, through get_entity, as
    // the parser itself would, and is normalized as the value was: each white-space character
    // in it is a blank, while a character reference gives its character.
    bool resolve_references(xmlParserCtxtPtr current, std::string_view value, Span& out) {
        std::string resolved;
        if (!append_resolved(current, value, nullptr, resolved)) {
            if (!stopped)
                push_error({line(), column(), "cannot resolve the entity references of a value"},
                           current);
            return false;
        }
        out = store(resolved);
        return true;
    }

    // Appends `text`, the value or the replacement text of `entity`, with its references
    // resolved; false after an error, or when the document has stopped.
    bool append_resolved(xmlParserCtxtPtr current, std::string_view text, const xmlEntity* entity,
                         std::string& out) {
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (c != '&') {
                if (entity != nullptr && (c == '\t' || c == '\n' || c == '\r')) {
                    out += ' ';
                } else if (entity != nullptr && c == '<') {
                    push_error({line(), column(),
                                str_cat("'<' in entity '", as_view(entity->name),
                                        "' is not allowed in attributes values")},
                               current);
                    return false;
                } else {
                    out += c;
                }
                ++i;
                continue;
            }
            const std::size_t end = text.find(';', i);
            if (end == std::string_view::npos) return false;
            const std::string name(text.substr(i + 1, end - i - 1));
            i = end + 1;
            if (name.starts_with('#')) {
                const auto code = character_reference(name);
                if (!code) return false;
                append_utf8(out, *code);
                continue;
            }
            const xmlEntityPtr found = current->sax->getEntity(
                current->userData, reinterpret_cast<const xmlChar*>(name.c_str()));
            if (stopped) return false;
            if (found == nullptr) {
                push_error({line(), column(), str_cat("Entity '", name, "' not defined")}, current);
                return false;
            }
            if (found->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                out += as_view(found->content);
                continue;
            }
            ++current->depth;
            const bool resolved = append_resolved(current, as_view(found->content), found, out);
            --current->depth;
            if (!resolved) return false;
        }
        return true;
    }

    // The character of a reference "#65" or "#x41", when it is one that a document may hold.
    static std::optional<char32_t> character_reference(std::string_view name) {
        const bool hex = name.starts_with("#x");
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        std::uint32_t code = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0) return std::nullopt;
            // Past the last character, more digits change nothing.
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v),
                                           0x110000);
        }
        if (!IS_CHAR(code)) return std::nullopt;
        return static_cast<char32_t>(code);
    }

    // Nesting is bounded, and so are the namespaces in scope: the parser looks a prefix up
    // through all of them, for every prefixed name.
    bool open_element(int namespaces, xmlParserCtxtPtr current) {
        if (open_namespaces.size() >= max_depth) {
            push_error({line(), column(), str_cat("Excessive depth in document: ", max_depth)},
                       current);
            return false;
        }
        open_namespaces.push_back(namespaces);
        namespaces_in_scope += static_cast<std::size_t>(namespaces);
        if (namespaces_in_scope > max_namespaces) {
            push_error(
                {line(), column(),
                 str_cat("Too many namespace declarations in scope: more than ", max_namespaces)},
                current);
            return false;
        }
        return true;
    }

    static void on_end(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
        State& self = of(ctx);
        self.contained(ctx, [&] {
            if (self.stopped) return;
            if (!self.open_namespaces.empty()) {
                self.namespaces_in_scope -= static_cast<std::size_t>(self.open_namespaces.back());
                self.open_namespaces.pop_back();
            }
            self.items.push_back({Event::EndElement, false, self.store(as_view(localname)), 0, 0});
        });
    }

    // The scan of the bytes read sees markup only where its characters are the bytes they
    // are in ASCII, or in UTF-16. In other encodings (EBCDIC, the ISO-2022 family) a start tag
    // could reach the parser with any number of attributes, and a declaration with any number
    // of choices. The parser holds back a start tag until its end has come, and the internal
    // subset of the declarations until all of it has, decoded: that is looked at after every
    // chunk, before the next one can complete it. The result is the limit it went over.
    const AttributeLimit* held_markup_over_limit() {
        const xmlParserInputPtr in = ctxt->input;
        // Before the root element, the declaration is held from its "<!DOCTYPE" until a ">"
        // has come, and from the "[" of its subset on until all of that has.
        const xmlParserInputState state = ctxt->instate;
        const bool held_state = state == XML_PARSER_START_TAG || state == XML_PARSER_DTD ||
                                state == XML_PARSER_MISC || state == XML_PARSER_PROLOG;
        if (!held_state || in == nullptr || in->cur == nullptr || in->base == nullptr) {
            held_start.reset();
            return nullptr;
        }
        // Where the markup begins in the decoded text, wherever the parser's buffer now is.
        const std::uint64_t start = in->consumed + static_cast<std::uint64_t>(in->cur - in->base);
        if (held_start != start || held_in != state) {
            held_start = start;
            held_in = state;
            held_limit = AttributeLimit(max_attributes);
            if (state == XML_PARSER_DTD) held_limit.enter_declarations();
            held_scanned = 0;
        }
        const auto held = static_cast<std::size_t>(in->end - in->cur);
        if (held <= held_scanned) return nullptr;
        const std::string_view rest(reinterpret_cast<const char*>(in->cur) + held_scanned,
                                    held - held_scanned);
        held_scanned = held;
        return held_limit.scan(rest) ? &held_limit : nullptr;
    }

    // Feeds the parser until it has produced at least one event or the input is done.
    void refill() {
        items.clear();
        raw_attributes.clear();
        arena.clear();
        cursor = 0;
        while (items.empty() && !input_done) {
            // A document of nothing but comments gives no events for a long time.
            if (poll.stop(1 + chunk.size() / 256)) {
                input_done = true;
                break;
            }
            auto n = file.read_some(chunk.data(), chunk.size());
            if (!n) {
                input_done = true;
                push_error({line(), column(), n.error().text()});
                break;
            }
            const bool last = *n == 0;
            std::size_t size = *n;
            // The text up to an element over the limit still counts; the element does not.
            const auto over = attribute_limit.scan_document(std::string_view(chunk.data(), size));
            if (over) size = *over;
            terminating = last;
            int rc = 0;
            {
                MessageRoute route(this, &State::on_library_message, &State::on_library_text);
                rc = xmlParseChunk(ctxt, chunk.data(), static_cast<int>(size), last ? 1 : 0);
            }
            if (failure) {
                finished = true;
                final_event = Event::Error;
                std::rethrow_exception(std::exchange(failure, nullptr));
            }
            if (rc != 0 && !stopped) push_error({line(), column(), "malformed document"});
            if (!stopped && held_input() > max_held_input)
                push_error({line(), column(),
                            str_cat("Markup too long: more than ", max_held_input, " bytes")});
            if (over && !stopped) push_error({line(), column(), limit_error(attribute_limit)});
            if (!stopped)
                if (const AttributeLimit* held = held_markup_over_limit())
                    push_error({line(), column(), limit_error(*held)});
            if (last || stopped) input_done = true;
        }
        if (input_done && !stopped) items.push_back({Event::EndDocument, false, {}, 0, 0});
    }

    std::string_view text_of(Span span) const {
        return std::string_view(arena.data() + span.offset, span.size);
    }

    Event next() {
        if (finished) return final_event;
        if (poll.stop()) {
            finished = true;
            return final_event = Event::EndDocument;
        }
        attributes.clear();
        while (true) {
            if (cursor == items.size()) refill();
            if (cursor == items.size()) {
                // Nothing at all came of the rest of the input.
                finished = true;
                return final_event = Event::EndDocument;
            }
            const Item& item = items[cursor++];
            if (!item.warning) return deliver(item);
            QZ_LOG(log::Level::Warn, log::target::classes_xml,
                   str_cat("Warning: ", text_of(item.name)));
        }
    }

    Event deliver(const Item& item) {
        switch (item.kind) {
        case Event::Error:
            finished = true;
            return final_event = Event::Error;
        case Event::EndDocument:
            finished = true;
            return final_event = Event::EndDocument;
        default:
            break;
        }
        name = text_of(item.name);
        for (std::size_t i = item.attr_begin; i < item.attr_end; ++i) {
            const RawAttribute& raw = raw_attributes[i];
            attributes.push_back({text_of(raw.name), text_of(raw.value)});
        }
        return item.kind;
    }
};

PullReader::PullReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PullReader::PullReader(PullReader&&) noexcept = default;
PullReader& PullReader::operator=(PullReader&&) noexcept = default;
PullReader::~PullReader() = default;

Result<PullReader> PullReader::open(const std::string& path) {
    auto file = BufferedFile::open(path);
    if (!file) return file.error();
    auto state = std::make_unique<State>(std::move(*file));

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    // Keep the declaration handlers that record internal entities; report only tags.
    sax.startElementNs = &State::on_start;
    sax.endElementNs = &State::on_end;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    sax.getEntity = &State::get_entity;
    sax.getParameterEntity = &State::get_parameter_entity;
    sax.resolveEntity = &State::resolve_nothing;
    // Called where the declarations end; it loads no external subset.
    sax.externalSubset = &State::on_declarations_end;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    sax.serror = &State::on_parser_message;

    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) return IoError(ErrorKind::OutOfMemory);
    ctxt->_private = state.get();
    state->ctxt = ctxt;
    xmlCtxtUseOptions(ctxt, parse_options);
    return PullReader(std::move(state));
}

Event PullReader::next() {
    return state_->next();
}
std::string_view PullReader::local_name() const {
    return state_->name;
}
const std::vector<Attribute>& PullReader::attributes() const {
    return state_->attributes;
}
const XmlError& PullReader::error() const {
    return state_->error;
}

} // namespace qz::xml
