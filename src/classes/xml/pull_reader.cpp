#include "classes/xml/pull_reader.hpp"

#include "classes/xml/attribute_limit.hpp"
#include "core/buffered_file.hpp"
#include "core/debug_string.hpp"
#include "core/text.hpp"

#include <cstring>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <unordered_set>
#include <utility>

namespace qz::xml {

namespace {

// Nothing that loads, substitutes or validates: no XML_PARSE_NOENT, XML_PARSE_DTDLOAD,
// XML_PARSE_DTDATTR or XML_PARSE_DTDVALID, and never XML_PARSE_HUGE, so that the parser's
// depth, size and entity-amplification limits hold.
constexpr int parse_options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

// Bytes that entity replacement may produce in all, beyond a fixed allowance, per byte of
// input read so far. A document that needs more is not one of ours.
constexpr std::uint64_t expansion_allowance = 1u << 20;
constexpr std::uint64_t expansion_per_input_byte = 4;

// Class definitions nest a handful of levels; the parser itself bounds depth only when it
// builds a tree, which this reader does not.
constexpr std::size_t max_depth = 256;

// Elements of class definitions carry a handful of attributes each, and namespaces are rare.
constexpr std::size_t max_attributes = 256;
constexpr std::size_t max_namespaces = 256;

std::string too_many_attributes() {
    return str_cat("Too many attributes in one element: more than ", max_attributes);
}

std::string_view as_view(const xmlChar* text) {
    return text == nullptr ? std::string_view{}
                           : std::string_view(reinterpret_cast<const char*>(text));
}

// libxml2 ends its messages with a line feed.
std::string trimmed_message(const char* message) {
    std::string text = message == nullptr ? std::string{} : std::string(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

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
    // Internal entities whose replacement text was found within the attribute limit.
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

    Span store(std::string_view text) {
        Span span{arena.size(), text.size()};
        arena.append(text);
        return span;
    }

    int line() const { return ctxt == nullptr ? 0 : xmlSAX2GetLineNumber(ctxt); }
    int column() const { return ctxt == nullptr ? 0 : xmlSAX2GetColumnNumber(ctxt); }

    // Everything after the first error is dropped. The parser is not halted from inside a
    // callback (it may still hold pointers into its input); it is told to deliver nothing
    // more, to resolve no further entity, and is fed no more input.
    void push_error(XmlError err, xmlParserCtxtPtr current = nullptr) {
        if (stopped) return;
        stopped = true;
        items.push_back({Event::Error, {}, 0, 0});
        error = std::move(err);
        for (xmlParserCtxtPtr c : {ctxt, current}) {
            if (c == nullptr) continue;
            c->wellFormed = 0;
            c->disableSAX = 1;
        }
    }

    static void on_error(void* ctx, xmlErrorPtr err) {
        if (err == nullptr || err->level < XML_ERR_ERROR) return;
        State& self = of(ctx);
        std::string message = trimmed_message(err->message);
        // At the end of the input the parser says "Extra content at the end of the document"
        // for a document that is in fact cut short.
        if (self.terminating && err->code == XML_ERR_DOCUMENT_END)
            message = self.seen_element ? "Premature end of data: an element is not closed"
                                        : "Document is empty";
        self.push_error({err->line, err->int2, std::move(message)},
                        static_cast<xmlParserCtxtPtr>(ctx));
    }

    // An external entity is never handed out from here, and since nothing asks the parser to
    // load or substitute entities, one used in content is passed over and one used in an
    // attribute value is an error. Internal ones count against the expansion budget.
    static xmlEntityPtr get_entity(void* ctx, const xmlChar* name) {
        State& self = of(ctx);
        if (self.stopped) return nullptr;
        xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
        if (entity == nullptr) return nullptr;
        if (entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
            entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
            return nullptr;
        if (!self.charge(static_cast<std::uint64_t>(entity->length), ctx)) return nullptr;
        if (!self.within_attribute_limit(entity, ctx)) return nullptr;
        return entity;
    }

    // A replacement text is markup like the document's own, and is held to the same limit
    // where it is used as such: not in the declarations, where it is looked up as it is
    // declared and where it can only stand in attribute values.
    bool within_attribute_limit(const xmlEntity* entity, void* current) {
        if (entity->etype != XML_INTERNAL_GENERAL_ENTITY || checked_entities.contains(entity) ||
            static_cast<xmlParserCtxtPtr>(current)->inSubset != 0)
            return true;
        AttributeLimit limit(max_attributes);
        if (limit.scan(as_view(entity->content))) {
            push_error({line(), column(), too_many_attributes()},
                       static_cast<xmlParserCtxtPtr>(current));
            return false;
        }
        checked_entities.insert(entity);
        return true;
    }

    static xmlEntityPtr get_parameter_entity(void* ctx, const xmlChar* name) {
        State& self = of(ctx);
        if (self.stopped) return nullptr;
        xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctx, name);
        if (entity == nullptr || entity->etype != XML_INTERNAL_PARAMETER_ENTITY) return nullptr;
        if (!self.charge(static_cast<std::uint64_t>(entity->length), ctx)) return nullptr;
        return entity;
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
        if (self.stopped) return;
        self.seen_element = true;
        if (!self.open_element(nb_namespaces, static_cast<xmlParserCtxtPtr>(ctx))) return;
        Item item{Event::StartElement, self.store(as_view(localname)), 0, 0};
        item.attr_begin = self.raw_attributes.size();
        // Defaulted attributes come last and are not part of the text: they are left out.
        const int written = nb_attributes - nb_defaulted;
        for (int i = 0; i < written; ++i) {
            const xmlChar** a = attrs + 5 * i;
            const std::string_view value(reinterpret_cast<const char*>(a[3]),
                                         static_cast<std::size_t>(a[4] - a[3]));
            RawAttribute raw{self.store(as_view(a[0])), {}};
            if (value.find('&') == std::string_view::npos) {
                raw.value = self.store(value);
            } else if (!self.resolve_references(ctx, value, raw.value)) {
                return;
            }
            self.raw_attributes.push_back(raw);
        }
        item.attr_end = self.raw_attributes.size();
        self.items.push_back(item);
    }

    // An attribute value still holds its references ("&name;", and "&#38;" for a literal
    // ampersand); the parser's own decoder resolves them under its loop and size checks.
    bool resolve_references(void* ctx, std::string_view value, Span& out) {
        auto* context = static_cast<xmlParserCtxtPtr>(ctx);
        const std::string text(value);
        xmlChar* decoded = xmlStringDecodeEntities(
            context, reinterpret_cast<const xmlChar*>(text.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
        if (decoded == nullptr) {
            push_error({line(), column(), "cannot resolve the entity references of a value"},
                       context);
            return false;
        }
        if (stopped) {
            xmlFree(decoded);
            return false;
        }
        const std::string_view result = as_view(decoded);
        if (!charge(result.size(), ctx)) {
            xmlFree(decoded);
            return false;
        }
        out = store(result);
        xmlFree(decoded);
        return true;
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
        if (self.stopped) return;
        if (!self.open_namespaces.empty()) {
            self.namespaces_in_scope -= static_cast<std::size_t>(self.open_namespaces.back());
            self.open_namespaces.pop_back();
        }
        self.items.push_back({Event::EndElement, self.store(as_view(localname)), 0, 0});
    }

    // Feeds the parser until it has produced at least one event or the input is done.
    void refill() {
        items.clear();
        raw_attributes.clear();
        arena.clear();
        cursor = 0;
        while (items.empty() && !input_done) {
            auto n = file.read_some(chunk.data(), chunk.size());
            if (!n) {
                input_done = true;
                push_error({line(), column(), n.error().text()});
                break;
            }
            const bool last = *n == 0;
            std::size_t size = *n;
            // The text up to an element over the limit still counts; the element does not.
            const auto over = attribute_limit.scan(std::string_view(chunk.data(), size));
            if (over) size = *over;
            terminating = last;
            const int rc = xmlParseChunk(ctxt, chunk.data(), static_cast<int>(size), last ? 1 : 0);
            if (rc != 0 && !stopped) push_error({line(), column(), "malformed document"});
            if (over && !stopped) push_error({line(), column(), too_many_attributes()});
            if (last || stopped) input_done = true;
        }
        if (input_done && !stopped) items.push_back({Event::EndDocument, {}, 0, 0});
    }

    Event next() {
        if (finished) return final_event;
        attributes.clear();
        if (cursor == items.size()) refill();
        if (cursor == items.size()) {
            // Nothing at all came of the rest of the input.
            finished = true;
            return final_event = Event::EndDocument;
        }
        const Item& item = items[cursor++];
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
        name = std::string_view(arena.data() + item.name.offset, item.name.size);
        for (std::size_t i = item.attr_begin; i < item.attr_end; ++i) {
            const RawAttribute& raw = raw_attributes[i];
            attributes.push_back(
                {std::string_view(arena.data() + raw.name.offset, raw.name.size),
                 std::string_view(arena.data() + raw.value.offset, raw.value.size)});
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
    sax.externalSubset = nullptr;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    sax.serror = &State::on_error;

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
