#include "net/CurlTrustStore.h"

#include "log/Log.h"
#include "net/CurlHandles.h"

#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

constexpr const char* s_extraCAVariable = "PLIVOX_EXTRA_CA_FILE";

bool readFile(const std::string& path, std::string& contents)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream stream;
    stream << file.rdbuf();
    contents = stream.str();
    return !file.bad();
}

// The library's built-in CA file or CA folder, empty when it has none.
std::string builtInTrustLocation(CURLINFO which)
{
    CurlEasyPtr probe(curl_easy_init());
    char* path = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), which, &path) == CURLE_OK && path)
        return path;
    return {};
}

std::string systemBundlePath()
{
    std::string path = builtInTrustLocation(CURLINFO_CAINFO);
    return path.empty() ? "/etc/ssl/certs/ca-certificates.crt" : path;
}

// With a CA folder the system store stays in place when the CA file is replaced.
bool hasSystemCAFolder()
{
    static const bool s_hasFolder = [] {
        std::string folder = builtInTrustLocation(CURLINFO_CAPATH);
        return !folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR);
    }();
    return s_hasFolder;
}

// Without a CA folder: the system bundle followed by the extra CA file, rebuilt when the
// variable changes.
std::shared_ptr<const std::string> combinedBundle(const char* extraFile)
{
    static std::mutex lock;
    static std::string cachedFor;
    static std::shared_ptr<const std::string> cached;

    std::lock_guard guard(lock);
    if (cached && cachedFor == extraFile)
        return cached;

    std::string extra;
    if (!readFile(extraFile, extra)) {
        Log::msgFormat(
            "%s names a file that cannot be read (%s); trusting the system store only.", s_extraCAVariable, extraFile);
        return nullptr;
    }
    std::string bundle;
    std::string systemPath = systemBundlePath();
    if (!readFile(systemPath, bundle))
        Log::msgFormat("The system trust store %s cannot be read.", systemPath);
    bundle += "\n";
    bundle += extra;
    cachedFor = extraFile;
    cached = std::make_shared<const std::string>(std::move(bundle));
    return cached;
}

} // namespace

void CurlTrustStore::apply(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

    const char* extraFile = std::getenv(s_extraCAVariable);
    if (!extraFile || !*extraFile)
        return;
    // The system's CA folder plus the extra file as the CA file: both are trusted, and the
    // library can keep its parsed CA store between connections.
    if (hasSystemCAFolder() && g_file_test(extraFile, G_FILE_TEST_IS_REGULAR)) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, extraFile);
        return;
    }
    if (auto bundle = combinedBundle(extraFile)) {
        curl_blob blob { const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY };
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
}
