/*
 * Decides from the bytes of an update feed whether its newest item is newer than the running
 * version. readAppcast checks the running version first, then parses the XML, collects the item
 * elements, reads each into a ReadItem and keeps the one with the highest version. The collected
 * nodes point into the parsed document, which must therefore stay alive until their text has been
 * copied. Every refusal returns early with a reason and without setting an outcome; no state is
 * kept between calls.
 */
#include "app/AppcastReader.h"

#include "net/XMLDocument.h"
#include "util/UTF8.h"

#include <algorithm>
#include <charconv>
#include <glib.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr size_t maxVersionParts = 8;

bool hasName(xmlNode* node, const char* name)
{
    // libxml2 keeps a declared namespace prefix apart from the name, so an element x:version
    // matches "version".
    return node->type == XML_ELEMENT_NODE && !xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name));
}

std::string textOf(xmlNode* node)
{
    XMLTextPtr content(xmlNodeGetContent(node));
    std::string text = content ? reinterpret_cast<const char*>(content.get()) : "";
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// An attribute by local name, in any namespace.
std::optional<std::string> attribute(xmlNode* element, const char* name)
{
    for (xmlAttr* attr = element->properties; attr; attr = attr->next) {
        if (!xmlStrcmp(attr->name, reinterpret_cast<const xmlChar*>(name))) {
            XMLTextPtr value(xmlNodeListGetString(element->doc, attr->children, 1));
            return value ? reinterpret_cast<const char*>(value.get()) : "";
        }
    }
    // A missing attribute gives nullopt while an empty one gives "", and itemFrom relies on the
    // difference when it looks for the version.
    return std::nullopt;
}

xmlNode* child(xmlNode* parent, const char* name)
{
    for (xmlNode* node = parent->children; node; node = node->next) {
        if (hasName(node, name))
            return node;
    }
    return nullptr;
}

// Appends the items in document order. The root is searched at depth 0 and a channel below it at
// depth 1. An item's own children are not searched, so an item nested in another is not collected.
void collectItems(xmlNode* node, std::vector<xmlNode*>& items, int depth)
{
    // RSS keeps its items under channel; a little depth covers the usual wrappings.
    if (depth > 3)
        return;
    for (xmlNode* each = node->children; each; each = each->next) {
        if (hasName(each, "item"))
            items.push_back(each);
        else if (each->type == XML_ELEMENT_NODE)
            collectItems(each, items, depth + 1);
    }
}

// The parse stops where a document type declaration starts, before its internal subset, its
// entity declarations or an external subset are read; nothing is left to expand.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) noexcept
{
    // parseFeed stores the address of its flag in _private before it parses; this handler writes
    // through that pointer.
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) noexcept
{
    refuseDocumentType(context, nullptr, nullptr, nullptr);
}

// The document is null both for malformed XML and for a refused document type; the flag tells the
// two apart, so that each gets its own reason.
struct ParsedFeed {
    XMLDocumentPtr document;
    bool declaresDocumentType { false };
};

ParsedFeed parseFeed(std::span<const uint8_t> feed)
{
    ParsedFeed parsed;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(
        xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(feed.data()), static_cast<int>(feed.size())),
        xmlFreeParserCtxt);
    if (!parser || !parser->sax)
        return parsed;
    parser->_private = &parsed.declaresDocumentType;
    parser->sax->internalSubset = refuseDocumentType;
    parser->sax->externalSubset = refuseDocumentType;
    parser->sax->entityDecl = refuseEntityDeclaration;
    // No network, no DTD loading, no entity substitution: the feed is outside input.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(parser.get());
    // xmlFreeParserCtxt does not free myDoc, so the document is taken out and owned here; one that
    // is not accepted below is freed on return.
    XMLDocumentPtr document(std::exchange(parser->myDoc, nullptr));
    if (parser->wellFormed && !parsed.declaresDocumentType)
        parsed.document = std::move(document);
    return parsed;
}

bool isHTTPS(const std::string& url)
{
    return url.size() > 8 && g_ascii_strncasecmp(url.c_str(), "https://", 8) == 0;
}

// The flags only record what happened to the texts; readAppcast looks at them just for the item
// that wins, so an oversized field in an older item does no harm.
struct ReadItem {
    AppcastItem item;
    bool titleCut { false };
    bool downloadPageTooLong { false };
};

ReadItem itemFrom(xmlNode* item)
{
    ReadItem read;
    AppcastItem& result = read.item;
    if (xmlNode* title = child(item, "title")) {
        result.title = textOf(title);
        // Compared before the resize below, which loses the original length.
        read.titleCut = result.title.size() > AppcastItem::maxTitleBytes;
        result.title.resize(cutUTF8(result.title, AppcastItem::maxTitleBytes).size());
    }
    xmlNode* enclosure = child(item, "enclosure");
    // Both places are tried for shortVersionString before version is tried at all: an enclosure
    // attribute shortVersionString="2.1" wins over a version element 2100. The first one present
    // ends the search, even when it is empty.
    for (const char* name : { "shortVersionString", "version" }) {
        if (xmlNode* element = child(item, name)) {
            result.version = textOf(element);
            break;
        }
        if (enclosure) {
            if (auto value = attribute(enclosure, name)) {
                result.version = *value;
                break;
            }
        }
    }
    // Longer than any version made of numbers: not one.
    if (result.version.size() > AppcastItem::maxVersionBytes)
        result.version.clear();
    if (xmlNode* link = child(item, "link"))
        result.downloadPage = textOf(link);
    // The enclosure's url stands in when the link is missing or blank.
    if (result.downloadPage.empty() && enclosure)
        result.downloadPage = attribute(enclosure, "url").value_or("");
    // Cleared rather than cut, because a shortened address would lead somewhere else.
    if (result.downloadPage.size() > AppcastItem::maxDownloadPageBytes) {
        read.downloadPageTooLong = true;
        result.downloadPage.clear();
    }
    return read;
}

} // namespace

// Strict on purpose of comparison: "2.10.3" gives {2, 10, 3}, while "", "1..2", "v1.2" and "1.2b"
// give nullopt.
std::optional<std::vector<uint64_t>> parseDottedVersion(std::string_view text)
{
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part
            = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow. A ninth
        // part is refused.
        if (part.empty() || part.size() > 18 || parts.size() == maxVersionParts)
            return std::nullopt;
        uint64_t number = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        if (error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        parts.push_back(number);
        if (dot == std::string_view::npos)
            return parts;
        // After a final dot, start equals the text's length, so the next part is empty and "1." is
        // refused.
        start = dot + 1;
    }
}

// Parts are compared as numbers and missing ones count as zero: 1.10 is above 1.9, and 1.2 equals
// 1.2.0.
int compareVersions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t left = i < a.size() ? a[i] : 0;
        uint64_t right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

AppcastVerdict readAppcast(std::span<const uint8_t> feed, std::string_view runningVersion)
{
    AppcastVerdict verdict;
    auto running = parseDottedVersion(runningVersion);
    if (!running) {
        verdict.reason = "the running version \"" + std::string(runningVersion) + "\" is not a dotted number";
        return verdict;
    }
    // libxml2 takes the size as an int; parseFeed's cast depends on this limit.
    if (feed.size() > size_t(std::numeric_limits<int>::max())) {
        verdict.reason = "the feed is too large";
        return verdict;
    }
    ParsedFeed parsed = parseFeed(feed);
    if (parsed.declaresDocumentType) {
        verdict.reason = "the feed declares a document type, which a feed has no use for";
        return verdict;
    }
    xmlNode* root = parsed.document ? xmlDocGetRootElement(parsed.document.get()) : nullptr;
    if (!root) {
        verdict.reason = "the feed is not XML";
        return verdict;
    }
    std::vector<xmlNode*> items;
    collectItems(root, items, 0);
    if (items.empty()) {
        verdict.reason = "the feed has no items";
        return verdict;
    }

    std::optional<ReadItem> newest;
    std::vector<uint64_t> newestVersion;
    for (xmlNode* node : items) {
        ReadItem item = itemFrom(node);
        auto version = parseDottedVersion(item.item.version);
        if (!version)
            continue;
        // Only a strictly higher version replaces the current one, so of 2.0 and 2.0.0 the one
        // that comes first in the feed stays.
        if (!newest || compareVersions(*version, newestVersion) > 0) {
            newest = std::move(item);
            newestVersion = std::move(*version);
        }
    }
    if (!newest) {
        verdict.reason = "no item of the feed has a version made of numbers";
        return verdict;
    }
    if (newest->titleCut)
        verdict.note = "its title was cut to " + std::to_string(AppcastItem::maxTitleBytes) + " bytes";
    // Decided before the download page is looked at, so a bad page matters only when there is
    // something newer to download.
    if (compareVersions(newestVersion, *running) <= 0) {
        verdict.outcome = AppcastVerdict::Outcome::UpToDate;
        verdict.newest = std::move(newest->item);
        return verdict;
    }
    // The page was already cleared, so the https check below would refuse it too, but with a
    // misleading reason.
    if (newest->downloadPageTooLong) {
        verdict.reason = "the newest item (" + newest->item.version + ") has a download page longer than "
            + std::to_string(AppcastItem::maxDownloadPageBytes) + " bytes";
        return verdict;
    }
    if (!isHTTPS(newest->item.downloadPage)) {
        verdict.reason = "the newest item (" + newest->item.version + ") has no https download page";
        return verdict;
    }
    verdict.outcome = AppcastVerdict::Outcome::NewerVersion;
    verdict.newest = std::move(newest->item);
    return verdict;
}
