/*
 * Keeps crash reports as files in one folder, a JSON file for each, within limits on their number
 * and size. add asks refusal for room, then names and writes the file; pending lists what is ready
 * to send, and retire takes a report out once it has been sent. Methods that touch files open the
 * folder anew and work relative to that descriptor, and a missing folder reads as an empty spool.
 * Name and size carry a file's state: the temporary prefix marks an unfinished write, and zero
 * bytes mark a report that is done with.
 */
#include "crash/CrashSpool.h"

#include "util/GUniquePtr.h"
#include "util/NoFollowFiles.h"
#include "util/ProcessStamp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* s_reportSuffix = ".json";
constexpr const char* s_temporaryPrefix = ".tmp-";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isReportName(const std::string& name)
{
    // rfind at position 0 tests the start of the name: ".tmp-1.json" has the suffix but is no
    // report.
    return endsWith(name, s_reportSuffix) && name.rfind(s_temporaryPrefix, 0) != 0;
}

// A report is a regular file of ours: a link or anything else under a report's name is not.
bool isReportFile(int folder, const std::string& name, struct stat& info)
{
    return NoFollow::statEntry(folder, name, info) && S_ISREG(info.st_mode);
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

FileDescriptor CrashSpool::openFolder() const
{
    return NoFollow::openFolder(AT_FDCWD, m_folder, false);
}

bool CrashSpool::ensureFolder(std::string& error) const
{
    // A folder that already exists counts as success and keeps its mode; new ones are open to the
    // user alone.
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
    // Microseconds come first, so names sort by age; the process id and counter tell apart reports
    // made in the same microsecond. Process 4242 may give "1709647629123456-4242-0007.json".
    snprintf(name, sizeof name, "%016lld-%d-%04u%s", static_cast<long long>(g_get_real_time()), int(getpid()),
        s_counter++ % 10000, s_reportSuffix);
    return name;
}

bool CrashSpool::writeAtomically(const std::string& name, const std::string& bytes, std::string& error) const
{
    if (!ensureFolder(error))
        return false;
    FileDescriptor folder = openFolder();
    if (!folder) {
        error = "cannot open " + m_folder + ": " + strerror(errno);
        return false;
    }
    return NoFollow::replaceFile(folder.get(), name, bytes, 0600, s_temporaryPrefix, error);
}

std::optional<std::string> CrashSpool::refusal(size_t bytes, const std::string& replacing) const
{
    if (bytes > m_limits.maxReportBytes)
        return "the report has " + std::to_string(bytes) + " bytes, more than "
            + std::to_string(m_limits.maxReportBytes);
    size_t files = 0;
    size_t total = 0;
    // A folder that cannot be opened counts as holding nothing; writeAtomically creates a missing
    // one.
    if (FileDescriptor folder = openFolder()) {
        for (const auto& name : NoFollow::namesIn(folder.get())) {
            struct stat info;
            // Files without the .json suffix, such as fatal-signal records, take up room too. The
            // file being replaced does not: with maxReports 3 and three files, one of them
            // replaced, files is 2 and the new report fits.
            if (name == replacing || name.rfind(s_temporaryPrefix, 0) == 0 || !isReportFile(folder.get(), name, info)
                || info.st_size == 0)
                continue;
            ++files;
            total += size_t(info.st_size);
        }
    }
    // The new file still has to be added to the count, hence >=, while the bytes may reach their
    // limit exactly: at 1000, 900 + 100 passes and 900 + 101 does not.
    if (files >= m_limits.maxReports || total + bytes > m_limits.maxTotalBytes)
        return "the spool is full (" + std::to_string(files) + " files, " + std::to_string(total) + " bytes)";
    return std::nullopt;
}

std::optional<std::string> CrashSpool::add(const std::string& json, std::string& error, const std::string& replacing)
{
    if (auto reason = refusal(json.size(), replacing)) {
        error = *reason;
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
    FileDescriptor folder = openFolder();
    if (!folder)
        return reports;
    for (auto& name : NoFollow::namesIn(folder.get())) {
        struct stat info;
        // The size is read only after isReportFile has succeeded and filled info; the test leaves
        // out reports that retire has emptied.
        if (isReportName(name) && isReportFile(folder.get(), name, info) && info.st_size > 0)
            reports.push_back(std::move(name));
    }
    return reports;
}

std::optional<std::string> CrashSpool::read(const std::string& name) const
{
    FileDescriptor folder = openFolder();
    if (!folder)
        return std::nullopt;
    return NoFollow::readRegularFile(folder.get(), name);
}

bool CrashSpool::remove(const std::string& name) const
{
    FileDescriptor folder = openFolder();
    // A folder or file that is already gone counts as removed, so repeating the call does no harm.
    if (!folder)
        return errno == ENOENT;
    return unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

bool CrashSpool::empty(const std::string& name) const
{
    FileDescriptor folder = openFolder();
    if (!folder)
        return false;
    // Truncating needs write permission on the file, unlinking on the folder, so this can work
    // where remove failed. O_NOFOLLOW refuses a link under the name, and O_NONBLOCK keeps the open
    // from waiting on a FIFO.
    FileDescriptor file(openat(folder.get(), name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file)
        return false;
    // Success is reported only once the emptied state is flushed; otherwise the old content could
    // return after a power loss and be sent again.
    return fsync(file.get()) == 0;
}

CrashSpool::Retired CrashSpool::retire(const std::string& name, std::string& error) const
{
    if (remove(name))
        return Retired::Removed;
    // Taken before empty is called, whose own system calls may overwrite errno.
    error = strerror(errno);
    if (empty(name))
        return Retired::Emptied;
    error += std::string(", and emptying it: ") + strerror(errno);
    return Retired::Kept;
}

size_t CrashSpool::removeLeftovers() const
{
    size_t removed = 0;
    FileDescriptor folder = openFolder();
    if (!folder)
        return removed;
    // Deals with abandoned temporaries first; the loop below takes those whose names carry no
    // process stamp, and emptied reports.
    removed += NoFollow::removeAbandonedTemporaries(folder.get(), s_temporaryPrefix);
    for (const auto& name : NoFollow::namesIn(folder.get())) {
        struct stat info;
        bool emptied = isReportName(name) && isReportFile(folder.get(), name, info) && info.st_size == 0;
        // Earlier builds named their temporaries for no process; none of those is still being written.
        pid_t pid = 0;
        bool unnamed = name.rfind(s_temporaryPrefix, 0) == 0
            && !ProcessStamp::parse(std::string_view(name).substr(strlen(s_temporaryPrefix)), pid);
        // Counted only when the unlink worked; a file that stays is tried again at the next call.
        if ((unnamed || emptied) && unlinkat(folder.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}
