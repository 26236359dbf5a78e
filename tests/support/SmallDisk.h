#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// A folder that runs out of room. When this process may mount (root, as in CI) it is a tmpfs of
// the given size, and a write past it fails with ENOSPC. Otherwise the process's file size limit
// (RLIMIT_FSIZE) is lowered to that size with SIGXFSZ ignored, so a file growing past it fails
// with EFBIG instead; that limit holds for every file the process writes while this lives.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes)
        : m_bytes(bytes)
    {
        char* folder = g_dir_make_tmp("px-small-disk-XXXXXX", nullptr);
        m_path = folder ? folder : "";
        g_free(folder);
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (!m_path.empty() && !mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str())) {
            m_mounted = true;
            return;
        }
        getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    }

    ~SmallDisk()
    {
        if (m_mounted) {
            umount2(m_path.c_str(), MNT_DETACH);
        } else {
            setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            signal(SIGXFSZ, m_oldHandler);
            removeContents(m_path);
        }
        g_rmdir(m_path.c_str());
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return m_path; }
    // A tmpfs: the whole folder fills up. Otherwise each file is limited on its own.
    bool isFilesystem() const { return m_mounted; }
    std::string description() const
    {
        return (m_mounted ? "a tmpfs of " : "a file size limit (RLIMIT_FSIZE) of ") + std::to_string(m_bytes)
            + " bytes";
    }

    // Writes a filler file until the tmpfs is full (no room is left for anything); its path.
    // With a file size limit there is no shared room to take: returns empty.
    std::string fill() const
    {
        if (!m_mounted)
            return {};
        std::string filler = m_path + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        char block[4096] = {};
        for (size_t chunk : { sizeof block, size_t(512), size_t(1) }) {
            while (write(fd, block, chunk) == ssize_t(chunk)) { }
        }
        close(fd);
        return filler;
    }

private:
    static void removeContents(const std::string& folder)
    {
        if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
            while (const char* name = g_dir_read_name(dir)) {
                std::string path = folder + "/" + name;
                if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
                    removeContents(path);
                    g_rmdir(path.c_str());
                } else {
                    g_unlink(path.c_str());
                }
            }
            g_dir_close(dir);
        }
    }

    size_t m_bytes;
    std::string m_path;
    bool m_mounted { false };
    rlimit m_oldLimit {};
    sighandler_t m_oldHandler { SIG_DFL };
};
