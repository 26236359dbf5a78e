/*
 * Reads the version from the bundle information, makes random identifiers and passes the
 * login-item calls on to one shared AutostartLoginItem.
 */
#include "app/PXUtility.h"

#include "app/Bundle.h"
#include "desktop/AutostartLoginItem.h"
#include "util/GUniquePtr.h"

#include <glib.h>

std::optional<std::string> PXUtility::getAppBundleVersion()
{
    std::string version = Bundle::main().infoString("CFBundleShortVersionString");
    if (version.empty())
        return std::nullopt;
    return version;
}

std::string PXUtility::createUUID()
{
    GUniquePtr<char> uuid(g_uuid_string_random());
    // GLib writes the UUID in lower case; -1 makes g_ascii_strup read up to the terminating null.
    GUniquePtr<char> upper(g_ascii_strup(uuid.get(), -1));
    return upper.get();
}

AutostartLoginItem& PXUtility::loginItem()
{
    // Built on the first call and kept from then on, so its three arguments are evaluated only
    // once.
    static AutostartLoginItem s_item(
        AutostartLoginItem::defaultFolder(), Bundle::executablePath(), Bundle::main().infoString("CFBundleIdentifier"));
    return s_item;
}

std::optional<std::string> PXUtility::itemRefInLoginItems()
{
    return loginItem().itemRefInLoginItems();
}

bool PXUtility::isLaunchAtStartup()
{
    return loginItem().isLaunchAtStartup();
}

void PXUtility::setLaunchAtStartup(bool enabled)
{
    (void)loginItem().setLaunchAtStartup(enabled);
}
