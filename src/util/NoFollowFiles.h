#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Files in folders of our own that another process of the same user could plant symbolic links
// in. Every name is one path component opened relative to a folder already opened, and a link
// is never followed: a link where a folder or a file of ours should be is refused (ELOOP or
// ENOTDIR), so nothing outside the folder is read, written or removed through it.

// An owned file descriptor; closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    FileDescriptor& operator=(FileDescriptor&&) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd { -1 };
};

namespace NoFollow {

// The folder `name` in the folder `parent` (AT_FDCWD for a path from the working folder or an
// absolute one, whose last component must then not be a link), made with mode 0700 when missing
// and `create` is set. Invalid, errno set, when it cannot be opened or is a link.
FileDescriptor openFolder(int parent, const std::string& name, bool create);

// The whole contents of the regular file `name` in `folder`; none (errno set) for a link, a
// folder, a device, a pipe, or a file that cannot be read.
std::optional<std::string> readRegularFile(int folder, const std::string& name);

// The names in `folder` ("." and ".." left out), sorted; none when it cannot be listed. The
// folder is listed through its own opening, so the caller's descriptor keeps its place.
std::vector<std::string> namesIn(int folder);

// The file's status without following a link; false (errno set) when there is none.
bool statEntry(int folder, const std::string& name, struct stat& info);

// A new temporary file in `folder`, named `prefix`, this process's stamp (see ProcessStamp), '-'
// and random characters; made with O_EXCL so no planted link or file is written through, and
// locked (flock) for as long as it is open, so that a sweep tells it from a leftover.
struct Temporary {
    FileDescriptor file;
    std::string name;
};
std::optional<Temporary> createTemporary(int folder, const std::string& prefix, mode_t mode);
// The same for a folder (mode 0700) that lives as long as its process: locked while the returned
// descriptor is open.
std::optional<Temporary> createTemporaryFolder(int parent, const std::string& prefix);

// Removes the temporaries named `prefix`... (see createTemporary and createTemporaryFolder) that
// a process left when it ended without removing them: files and folders of this user that
// nobody holds locked and whose process no longer runs. Another running process's are never
// touched. How many went.
size_t removeAbandonedTemporaries(int folder, const std::string& prefix);

// Creates or replaces `name` in `folder` with `bytes`: written to a new temporary file (see
// createTemporary), synced, then renamed over `name` (which replaces a link there, never its
// target). False with `error` set when it did not happen; no temporary file is left then.
bool replaceFile(int folder, const std::string& name, std::string_view bytes, mode_t mode,
    const std::string& temporaryPrefix, std::string& error);

// Removes `name` in `folder`: a folder with everything in it, anything else (a link too) as an
// entry. Links inside are removed, never followed. False when something stayed.
bool removeTree(int folder, const std::string& name);

// Random characters for a name nobody can guess ahead.
std::string randomNamePart();

} // namespace NoFollow
