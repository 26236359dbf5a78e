/*
 * Opens, reads, replaces and removes entries relative to folder descriptors, with flags that keep
 * the system from following a link in the last component. FileDescriptor closes what it owns, and
 * for a temporary that also ends its flock. replaceFile writes to a temporary and renames it;
 * removeAbandonedTemporaries later clears those whose process has ended, judging by the stamp in
 * the name and the lock. Creation and sweep must therefore agree on the name's form: prefix,
 * stamp, '-', random part.
 */
#include "util/NoFollowFiles.h"

#include "util/ProcessStamp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test a move onto itself would close the descriptor and lose it.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

namespace NoFollow {

namespace {

    // O_DIRECTORY refuses anything but a folder, and O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    constexpr int s_folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    bool writeAll(int fd, std::string_view bytes)
    {
        // write() may take only part of the bytes, so the loop drops what went and continues with
        // the rest; EINTR simply repeats the call.
        while (!bytes.empty()) {
            ssize_t n = write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A return of zero sets no errno, so one is supplied for the caller's message.
                // Counting it as failure also prevents an endless loop.
                if (n == 0)
                    errno = ENOSPC;
                return false;
            }
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

} // namespace

FileDescriptor openFolder(int parent, const std::string& name, bool create)
{
    FileDescriptor folder(openat(parent, name.c_str(), s_folderFlags));
    if (!folder && errno == ENOENT && create) {
        // EEXIST means someone else made the entry since the first attempt; the second open
        // decides whether it is a usable folder.
        if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return folder;
        folder = FileDescriptor(openat(parent, name.c_str(), s_folderFlags));
    }
    return folder;
}

std::optional<std::string> readRegularFile(int folder, const std::string& name)
{
    // O_NONBLOCK: a planted pipe must not hold us until someone writes to it.
    FileDescriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    // Asks about the opened file and not the name, so the answer holds even if the name is
    // replaced meanwhile.
    struct stat info;
    if (fstat(file.get(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string contents;
    // The size is only a hint: the loop reads until the end, also when the file has grown or
    // reports size 0.
    contents.reserve(size_t(info.st_size));
    char buffer[16384];
    while (true) {
        ssize_t n = read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return contents;
        contents.append(buffer, size_t(n));
    }
}

std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!entries) {
        // fdopendir takes the descriptor over only when it succeeds, and closedir then closes it.
        // After a failure it is still ours to close.
        if (listed >= 0)
            close(listed);
        return names;
    }
    while (const dirent* entry = readdir(entries)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

bool statEntry(int folder, const std::string& name, struct stat& info)
{
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string randomNamePart()
{
    // Two 32-bit numbers of eight hex digits each make 16 characters, plus the terminator.
    char part[17];
    snprintf(part, sizeof part, "%08x%08x", g_random_int(), g_random_int());
    return part;
}

std::optional<Temporary> createTemporary(int folder, const std::string& prefix, mode_t mode)
{
    Temporary temporary;
    // Only a name already taken (EEXIST) is worth another try with new random characters. Any
    // other error ends the loop.
    for (int attempt = 0; attempt < 8 && !temporary.file; ++attempt) {
        temporary.name = prefix + ProcessStamp::current() + "-" + randomNamePart();
        temporary.file = FileDescriptor(
            openat(folder, temporary.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!temporary.file && errno != EEXIST)
            break;
    }
    if (!temporary.file)
        return std::nullopt;
    // A new file nobody else has open: the lock is there at once.
    flock(temporary.file.get(), LOCK_EX | LOCK_NB);
    return temporary;
}

std::optional<Temporary> createTemporaryFolder(int parent, const std::string& prefix)
{
    Temporary temporary;
    for (int attempt = 0; attempt < 8 && !temporary.file; ++attempt) {
        temporary.name = prefix + ProcessStamp::current() + "-" + randomNamePart();
        if (mkdirat(parent, temporary.name.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                break;
            continue;
        }
        temporary.file = openFolder(parent, temporary.name, false);
        if (!temporary.file)
            break;
    }
    if (!temporary.file)
        return std::nullopt;
    // Taken at once unless a sweep holds it this moment; that sweep sees the stamp running.
    flock(temporary.file.get(), LOCK_EX);
    return temporary;
}

size_t removeAbandonedTemporaries(int folder, const std::string& prefix)
{
    size_t removed = 0;
    for (const auto& entryName : namesIn(folder)) {
        std::string_view name = entryName;
        if (!name.starts_with(prefix))
            continue;
        // "<stamp>-<random>"
        std::string_view rest = name.substr(prefix.size());
        pid_t pid = 0;
        size_t stampLength = ProcessStamp::parse(rest, pid);
        // The stamp must be followed by '-'. A name without a stamp, or one that ends right after
        // it, is left alone.
        if (!stampLength || stampLength >= rest.size() || rest[stampLength] != '-')
            continue;
        // O_NONBLOCK keeps a pipe with a matching name from stalling the sweep; the type check
        // below then skips it.
        FileDescriptor file(openat(folder, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info;
        if (!file || fstat(file.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            || info.st_uid != geteuid())
            continue;
        // Held: its writer is at work. Free: the writer ended, or is between creating and locking,
        // which its stamp tells.
        if (flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ProcessStamp::isRunning(rest.substr(0, stampLength)))
            continue;
        // The lock just taken lasts until file closes at the end of this round, so it covers the
        // removal. A folder needs removeTree, as unlinkat without AT_REMOVEDIR refuses folders.
        if (S_ISDIR(info.st_mode) ? removeTree(folder, entryName) : unlinkat(folder, entryName.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

bool replaceFile(int folder, const std::string& name, std::string_view bytes, mode_t mode,
    const std::string& temporaryPrefix, std::string& error)
{
    auto temporary = createTemporary(folder, temporaryPrefix, mode);
    if (!temporary) {
        error = "cannot create a temporary file for " + name + ": " + strerror(errno);
        return false;
    }
    // Synced before the rename, so that the name is not switched to contents that have yet to
    // reach the disk.
    if (!writeAll(temporary->file.get(), bytes) || fsync(temporary->file.get()) != 0) {
        // The message is built before unlinkat, which may overwrite errno.
        error = "cannot write " + temporary->name + ": " + strerror(errno);
        unlinkat(folder, temporary->name.c_str(), 0);
        return false;
    }
    // Renamed while still open and locked, so no sweep takes it for a leftover on the way.
    if (renameat(folder, temporary->name.c_str(), folder, name.c_str()) != 0) {
        error = "cannot store " + name + ": " + strerror(errno);
        unlinkat(folder, temporary->name.c_str(), 0);
        return false;
    }
    return true;
}

bool removeTree(int folder, const std::string& name)
{
    struct stat info;
    // An entry that is already gone counts as removed, here and below, so a removal by someone
    // else at the same time is no failure.
    if (!statEntry(folder, name, info))
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;

    // Opened without following links: if a link took the folder's place since the check, this
    // fails and nothing behind the link is touched.
    FileDescriptor inside = openFolder(folder, name, false);
    if (!inside)
        return false;
    bool removedAll = true;
    // The names are collected before anything is removed, so removal does not disturb the listing.
    // The call stands left of && so that the remaining children are still tried after one fails.
    // Each level of nesting keeps one descriptor open.
    for (const auto& child : namesIn(inside.get()))
        removedAll = removeTree(inside.get(), child) && removedAll;
    // Tried even when a child stayed. If the folder has vanished by then, removedAll still carries
    // the earlier failure to the caller.
    return (unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && removedAll;
}

} // namespace NoFollow
