#include "wire/TrustedDocument.h"

#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

std::string canonicalFolder(std::string_view folder)
{
    GUniquePtr<char> canonical(g_canonicalize_filename(std::string(folder).c_str(), "/"));
    std::string result = canonical.get();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace

bool isTrustedDocumentURI(std::string_view uri, std::string_view htmlFolder)
{
    if (uri.empty() || htmlFolder.empty() || htmlFolder.front() != '/')
        return false;
    // Decoding rejects a NUL hidden in the path; a query or fragment does not change the document.
    GUniquePtr<GError> error;
    GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, &GOutPtr(error));
    if (!parsed)
        return false;
    std::string scheme = g_uri_get_scheme(parsed);
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    if (g_ascii_strcasecmp(scheme.c_str(), "file") || !host.empty() || path.empty() || path.front() != '/')
        return false;

    std::string folder = canonicalFolder(htmlFolder);
    std::string document = canonicalFolder(path);
    if (document == folder)
        return true;
    return document.size() > folder.size() && document.compare(0, folder.size(), folder) == 0
        && document[folder.size()] == '/';
}
