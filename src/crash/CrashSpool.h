#pragma once

#include "util/NoFollowFiles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Reports waiting to be sent, one JSON file each, in a folder of their own under the caches
// folder, so that nothing is lost offline or when the process ends. A report is written to a
// temporary name and renamed into place, so a crash while writing never leaves half a report
// under a report's name. The folder is bounded in count and in bytes, counting every file it
// holds (the records of fatal signals too): a report that does not fit is refused (the caller
// logs that) rather than pushing out an older one. Other processes of
// the user can write in the folder: its files are opened relative to it and never through a
// link, only regular files are read as reports, and temporary names are new and unguessable.
struct CrashSpoolLimits {
    size_t maxReports { 20 };
    size_t maxReportBytes { 1024 * 1024 };
    size_t maxTotalBytes { 5 * 1024 * 1024 };
};

class CrashSpool {
public:
    using Limits = CrashSpoolLimits;

    explicit CrashSpool(std::string folder, Limits = Limits());
    virtual ~CrashSpool() = default;
    CrashSpool(const CrashSpool&) = delete;
    CrashSpool& operator=(const CrashSpool&) = delete;

    // $XDG_CACHE_HOME/plivox-desktop/crash-reports
    static std::string defaultFolder();

    const std::string& folder() const { return m_folder; }
    const Limits& limits() const { return m_limits; }

    // Stores the report; its file name, or none with the reason. The file `replacing` (a record
    // the report is made from, removed once it is stored) does not count toward the bound.
    std::optional<std::string> add(const std::string& json, std::string& error, const std::string& replacing = {});
    // Why a report of `bytes` would be refused now; none when it fits.
    std::optional<std::string> refusal(size_t bytes, const std::string& replacing = {}) const;
    // Report file names, oldest first. An emptied report (see retire) is none.
    std::vector<std::string> pending() const;
    std::optional<std::string> read(const std::string& name) const;
    // True once the file is gone (errno tells why not).
    virtual bool remove(const std::string& name) const;
    // Cuts the file to nothing where it stands; errno tells why not.
    virtual bool empty(const std::string& name) const;

    // A sent report leaves the spool for good: removed, or, where the folder will not let it go,
    // emptied, so that no later run takes it for a report again (an empty file is removed at the
    // next start that can). Kept when neither works; `error` then says why.
    enum class Retired { Removed, Emptied, Kept };
    Retired retire(const std::string& name, std::string& error) const;

    // Leftovers of an interrupted write (temporary files of processes that ended) and emptied
    // reports are deleted; returns how many.
    size_t removeLeftovers() const;

    // A new name for a report, later names sorting after earlier ones.
    std::string newReportName() const;
    // Writes bytes to folder/name through a new temporary file in the folder and a rename.
    bool writeAtomically(const std::string& name, const std::string& bytes, std::string& error) const;

private:
    // The folder itself, not a link in its place; invalid (errno set) when it cannot be opened.
    FileDescriptor openFolder() const;
    bool ensureFolder(std::string& error) const;

    std::string m_folder;
    Limits m_limits;
};
