#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the file dialogs hand the page and take from it.

// The page's default file name as the save dialog offers it: each of : / \ ? % * | " < > (and
// NUL, which would cut the name short) becomes "-". None when nothing usable is left (an empty
// name, or one that names a folder: "." or ".."), so the dialog keeps its own default.
std::optional<std::string> defaultFileNameForSavePanel(std::string_view pageName);

// A local path as the page receives it: a file URL with percent escapes. Empty for no path.
std::string fileURLForPath(const std::string& path);

// The largest file whose contents the page is handed: its Base64 text (4/3 of it, and line
// breaks) must fit in one message to the page, whose limit is 64 MiB.
constexpr uint64_t maximumContentsBytes = 32 * 1024 * 1024;

// The file's bytes as line-broken Base64, or the empty text when it is not a regular file that
// can be read (a folder, a device, a pipe that never ends) or is larger than the maximum.
std::string base64ContentsOfFile(const std::string& path);

// Writes text to path through a temporary file beside it that is renamed over it, so path holds
// either its old contents or all of text, never a part. A file replaced keeps its permissions
// (and its owner where the user may give it); a new file gets the user's default permissions.
// The error's description on failure.
std::optional<std::string> writeTextFileReplacing(const std::string& path, std::string_view text);
