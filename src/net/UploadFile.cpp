/*
 * Turns a file URL into an open descriptor with a fixed size, and serves bounded reads from it.
 * The checks in open() look at the descriptor, not the path, so replacing the file at that path
 * afterwards does not change what is read. Reads carry their own offset and share no position, and
 * the object closes the descriptor when it is destroyed.
 */
#include "net/UploadFile.h"

#include "util/GUniquePtr.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describe(const std::string& path, int error)
{
    return "Error when getting information for file \u201C" + path + "\u201D: " + g_strerror(error);
}

} // namespace

UploadFile::UploadFile(int fd, std::string path, uint64_t size)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_size(size)
{
}

UploadFile::~UploadFile()
{
    close(m_fd);
}

std::shared_ptr<const UploadFile> UploadFile::open(const std::string& fileURL, std::string& errorDescription)
{
    GUniquePtr<GError> error;
    GUniquePtr<char> hostname;
    GUniquePtr<char> path(g_filename_from_uri(fileURL.c_str(), &GOutPtr(hostname), &GOutPtr(error)));
    if (!path) {
        errorDescription = error ? error->message : "The URL \u201C" + fileURL + "\u201D is not a file URL";
        return nullptr;
    }
    // No host or "localhost" passes; another host is refused, since its path would otherwise be
    // opened on this machine.
    if (hostname && g_strcmp0(hostname.get(), "localhost")) {
        errorDescription = "The file URL \u201C" + fileURL + "\u201D names another host";
        return nullptr;
    }

    // Non-blocking, so that naming a FIFO cannot stall the caller's thread in open().
    int fd = ::open(path.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        errorDescription = describe(path.get(), errno);
        return nullptr;
    }
    struct stat status { };
    if (fstat(fd, &status) < 0) {
        // Described before close(), which may change errno.
        errorDescription = describe(path.get(), errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        errorDescription = "The file \u201C" + std::string(path.get()) + "\u201D is not a regular file";
        close(fd);
        return nullptr;
    }
    // Only a regular file gets here, so the flag has done its job and the descriptor goes back to
    // blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::shared_ptr<const UploadFile>(new UploadFile(fd, path.get(), static_cast<uint64_t>(status.st_size)));
}

std::string UploadFile::fileName() const
{
    GUniquePtr<char> name(g_path_get_basename(m_path.c_str()));
    return name.get();
}

std::string UploadFile::contentType() const
{
    std::string name = fileName();
    GUniquePtr<char> type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    GUniquePtr<char> mimeType(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    // With no type the MIME type is null too, so the test stops before g_content_type_is_unknown()
    // is given a null.
    if (!mimeType || g_content_type_is_unknown(type.get()))
        return "application/octet-stream";
    return mimeType.get();
}

ssize_t UploadFile::read(uint64_t offset, void* buffer, size_t length) const
{
    if (offset >= m_size)
        return 0;
    // The check above keeps the subtraction from wrapping: with size 10, offset 8 and length 4096,
    // 2 bytes are asked for.
    length = static_cast<size_t>(std::min<uint64_t>(length, m_size - offset));
    ssize_t result;
    do
        result = pread(m_fd, buffer, length, static_cast<off_t>(offset));
    while (result < 0 && errno == EINTR);
    return result;
}
