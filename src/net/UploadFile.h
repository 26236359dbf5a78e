#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// A local regular file opened for an upload. Its size is taken from the open file, and no more
// than that is ever read, so a file that grows after the size check cannot enlarge the upload
// and a device or pipe can never be streamed without end.
class UploadFile {
public:
    // Null with a description when fileURL is not a file: URL of a readable regular file.
    static std::shared_ptr<const UploadFile> open(const std::string& fileURL, std::string& errorDescription);
    ~UploadFile();

    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    uint64_t size() const { return m_size; }
    const std::string& path() const { return m_path; }
    // The last path component.
    std::string fileName() const;
    // From the extension; "application/octet-stream" when none is known.
    std::string contentType() const;

    // Bytes at offset, never past size(); -1 on a read error.
    ssize_t read(uint64_t offset, void* buffer, size_t length) const;

private:
    UploadFile(int fd, std::string path, uint64_t size);

    int m_fd;
    std::string m_path;
    uint64_t m_size;
};
