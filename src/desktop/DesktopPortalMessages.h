#pragma once

#include <gio/gio.h>
#include <optional>
#include <string>
#include <string_view>

// The messages of the desktop portal's file chooser (org.freedesktop.portal.FileChooser) that
// the host uses, and of the requests its dialogs run as (org.freedesktop.portal.Request).
namespace DesktopPortal {

inline constexpr const char* busName = "org.freedesktop.portal.Desktop";
inline constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* fileChooserInterface = "org.freedesktop.portal.FileChooser";
inline constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// Where the portal puts the request that the connection with this unique name makes with this
// handle_token. Known before the call, so the answer can be listened for before it can come.
std::string requestPath(std::string_view uniqueName, std::string_view token);

enum class FileDialog { Open, Save };

// OpenFile's or SaveFile's parameters (ssa{sv}), floating: modal, one existing file and no
// folders for Open; the name field's start for Save when there is one.
GVariant* fileChooserParameters(FileDialog, const std::string& parentWindow, const std::string& title,
    const std::string& token, const std::optional<std::string>& currentName);

// What a Response(ua{sv}) says: the chosen file's local path, or none. problem is what the log
// should hear when the answer is no file for another reason than the user's cancel.
struct FileChooserAnswer {
    std::optional<std::string> path;
    std::string problem;
};
FileChooserAnswer readFileChooserResponse(GVariant* parameters);

} // namespace DesktopPortal
