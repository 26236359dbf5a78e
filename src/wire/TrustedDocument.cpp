#include "wire/TrustedDocument.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <glib.h>

namespace {

// The file a path names after every link is followed; empty when it cannot be resolved (a
// missing file, a dangling link, a folder the caller may not enter).
std::string resolvedPath(const char* path)
{
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? std::string() : resolved.native();
}

// The decoded path of a local file address, empty for anything else.
std::string localFilePath(std::string_view uri)
{
    // Decoding rejects a NUL hidden in the path; a query or fragment does not change the document.
    GUniquePtr<GError> error;
    auto parsed = adoptGRef(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, &GOutPtr(error)));
    if (!parsed)
        return {};
    const char* host = g_uri_get_host(parsed.get());
    const char* path = g_uri_get_path(parsed.get());
    if (g_ascii_strcasecmp(g_uri_get_scheme(parsed.get()), "file") || (host && *host) || !path || path[0] != '/')
        return {};
    return path;
}

} // namespace

bool isTrustedDocumentURI(std::string_view uri, std::string_view htmlFolder)
{
    if (uri.empty() || htmlFolder.empty() || htmlFolder.front() != '/')
        return false;
    std::string path = localFilePath(uri);
    if (path.empty())
        return false;
    // Compared as the files they are, not as text: a link inside the folder may lead out of it.
    std::string folder = resolvedPath(std::string(htmlFolder).c_str());
    std::string document = resolvedPath(path.c_str());
    if (folder.empty() || document.empty())
        return false;
    if (document == folder)
        return true;
    return document.size() > folder.size() && document.compare(0, folder.size(), folder) == 0
        && (folder.back() == '/' || document[folder.size()] == '/');
}
