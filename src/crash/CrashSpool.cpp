#include "crash/CrashSpool.h"

#include "util/GUniquePtr.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* s_reportSuffix = ".json";
constexpr const char* s_temporaryPrefix = ".tmp-";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    GUniquePtr<GError> error;
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir)
        return names;
    while (const char* name = g_dir_read_name(dir))
        names.emplace_back(name);
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isReportName(const std::string& name)
{
    return endsWith(name, s_reportSuffix) && name.rfind(s_temporaryPrefix, 0) != 0;
}

bool isEmptyFile(const std::string& path)
{
    GStatBuf info;
    return g_stat(path.c_str(), &info) == 0 && info.st_size == 0;
}

} // namespace

CrashSpool::CrashSpool(std::string folder, Limits limits)
    : m_folder(std::move(folder))
    , m_limits(limits)
{
}

std::string CrashSpool::defaultFolder()
{
    GUniquePtr<char> path(g_build_filename(g_get_user_cache_dir(), "plivox-desktop", "crash-reports", nullptr));
    return path.get();
}

bool CrashSpool::ensureFolder(std::string& error) const
{
    if (g_mkdir_with_parents(m_folder.c_str(), 0700) != 0) {
        error = "cannot create " + m_folder + ": " + strerror(errno);
        return false;
    }
    return true;
}

std::string CrashSpool::newReportName() const
{
    static std::atomic<unsigned> s_counter { 0 };
    char name[96];
    snprintf(name, sizeof name, "%016lld-%d-%04u%s", static_cast<long long>(g_get_real_time()), int(getpid()),
        s_counter++ % 10000, s_reportSuffix);
    return name;
}

bool CrashSpool::writeAtomically(const std::string& name, const std::string& bytes, std::string& error) const
{
    if (!ensureFolder(error))
        return false;
    std::string temporary = m_folder + "/" + s_temporaryPrefix + name;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + strerror(n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        written += size_t(n);
    }
    bool synced = fsync(fd) == 0;
    int syncError = errno;
    close(fd);
    if (!synced || rename(temporary.c_str(), (m_folder + "/" + name).c_str()) != 0) {
        error = "cannot store " + name + ": " + strerror(synced ? errno : syncError);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> CrashSpool::add(const std::string& json, std::string& error)
{
    if (json.size() > m_limits.maxReportBytes) {
        error = "the report has " + std::to_string(json.size()) + " bytes, more than "
            + std::to_string(m_limits.maxReportBytes);
        return std::nullopt;
    }
    auto reports = pending();
    if (reports.size() >= m_limits.maxReports) {
        error = "the spool already holds " + std::to_string(reports.size()) + " reports";
        return std::nullopt;
    }
    size_t total = 0;
    for (const auto& name : reports) {
        GStatBuf info;
        if (g_stat((m_folder + "/" + name).c_str(), &info) == 0)
            total += size_t(info.st_size);
    }
    if (total + json.size() > m_limits.maxTotalBytes) {
        error = "the spool is full (" + std::to_string(total) + " bytes)";
        return std::nullopt;
    }
    std::string name = newReportName();
    if (!writeAtomically(name, json, error))
        return std::nullopt;
    return name;
}

std::vector<std::string> CrashSpool::pending() const
{
    std::vector<std::string> reports;
    for (auto& name : namesIn(m_folder)) {
        if (isReportName(name) && !isEmptyFile(m_folder + "/" + name))
            reports.push_back(std::move(name));
    }
    return reports;
}

std::optional<std::string> CrashSpool::read(const std::string& name) const
{
    char* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((m_folder + "/" + name).c_str(), &contents, &length, nullptr))
        return std::nullopt;
    GUniquePtr<char> owned(contents);
    return std::string(contents, length);
}

bool CrashSpool::remove(const std::string& name) const
{
    return ::unlink((m_folder + "/" + name).c_str()) == 0 || errno == ENOENT;
}

bool CrashSpool::empty(const std::string& name) const
{
    int fd = open((m_folder + "/" + name).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    int syncError = errno;
    close(fd);
    errno = syncError;
    return synced;
}

CrashSpool::Retired CrashSpool::retire(const std::string& name, std::string& error) const
{
    if (remove(name))
        return Retired::Removed;
    error = strerror(errno);
    if (empty(name))
        return Retired::Emptied;
    error += std::string(", and emptying it: ") + strerror(errno);
    return Retired::Kept;
}

size_t CrashSpool::removeLeftovers() const
{
    size_t removed = 0;
    for (const auto& name : namesIn(m_folder)) {
        std::string path = m_folder + "/" + name;
        bool leftover = name.rfind(s_temporaryPrefix, 0) == 0 || (isReportName(name) && isEmptyFile(path));
        if (leftover && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}
