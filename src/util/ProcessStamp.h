#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Names a process for the files and folders it leaves while it runs: its process ID and its
// start time (clock ticks after boot, from /proc), as "<pid>.<start>". A process ID alone comes
// back for another process; the pair does not, so a name made by an ended process never passes
// for one made by a process running now.
namespace ProcessStamp {

// This process's stamp.
std::string current();

// The stamp of the running process `pid`; none when there is no such process.
std::optional<std::string> of(pid_t);

// Reads "<pid>.<start>" from the front of `text`; the number of characters it took, 0 when
// `text` does not start with a stamp.
size_t parse(std::string_view text, pid_t& pid);

// Whether the process that made `stamp` still runs. A stamp that cannot be read counts as
// running: what cannot be told apart is kept.
bool isRunning(std::string_view stamp);

} // namespace ProcessStamp
