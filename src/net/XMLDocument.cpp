/*
 * Parses bytes into a libxml2 document and writes one back as UTF-8 text. A parse installs an
 * error handler for its own thread, keeps the first real error and hands it to the caller along
 * with a null result; only input flagged well-formed yields a document.
 */
#include "net/XMLDocument.h"

#include "util/Boundary.h"

#include <climits>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <mutex>

namespace {

// Routes this thread's libxml2 errors to us for the duration of one parse, then puts back
// whatever handler was there.
class ScopedXMLErrorCapture {
public:
    ScopedXMLErrorCapture()
        : m_previousHandler(xmlStructuredError)
        , m_previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, capture);
    }
    ~ScopedXMLErrorCapture() { xmlSetStructuredErrorFunc(m_previousContext, m_previousHandler); }

    const std::string& firstError() const { return m_firstError; }

private:
    static void capture(void* context, xmlErrorPtr error) noexcept
    {
        auto* self = static_cast<ScopedXMLErrorCapture*>(context);
        // Later errors are often just consequences of the first, so the first is kept; warnings do
        // not fail a parse.
        if (!error || error->level == XML_ERR_WARNING || !self->m_firstError.empty())
            return;
        // Out of memory while describing an error: the caller falls back to a generic text.
        atBoundary("Describing an XML error", [&] {
            std::string message = error->message ? error->message : "unknown XML error";
            while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
                message.pop_back();
            self->m_firstError = error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
        });
    }

    xmlStructuredErrorFunc m_previousHandler;
    void* m_previousContext;
    std::string m_firstError;
};

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

} // namespace

XMLDocumentPtr parseXMLDocument(std::span<const uint8_t> bytes, const char* encoding, std::string& errorDescription)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    // xmlCtxtReadMemory() takes the length as an int, so a larger size would not survive the cast
    // below.
    if (bytes.size() > INT_MAX) {
        errorDescription = "the document is too large to parse";
        return nullptr;
    }

    ScopedXMLErrorCapture capture;
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context) {
        errorDescription = "out of memory";
        return nullptr;
    }
    // data() of an empty span may be null; this gives the parser a real pointer to zero bytes.
    static const char empty[] = "";
    const char* start = bytes.empty() ? empty : reinterpret_cast<const char*>(bytes.data());
    XMLDocumentPtr document(
        xmlCtxtReadMemory(context.get(), start, static_cast<int>(bytes.size()), nullptr, encoding, 0));
    if (document && context->wellFormed)
        return document;

    document.reset();
    if (!capture.firstError().empty())
        errorDescription = capture.firstError();
    else
        errorDescription = bytes.empty() ? "Document is empty" : "the document is not well-formed XML";
    return nullptr;
}

std::string serializeXMLDocument(xmlDoc* document)
{
    xmlChar* dumped = nullptr;
    int length = 0;
    // Format 0 adds no indentation, which would put extra whitespace into the text.
    xmlDocDumpFormatMemoryEnc(document, &dumped, &length, "UTF-8", 0);
    // Owns the dumped buffer from here; a failed dump leaves it null and gives an empty string.
    XMLTextPtr text(dumped);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text.get()), static_cast<size_t>(length));
}
