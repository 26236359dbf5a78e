/*
 * Copies GLib's lower-case random UUID and upper-cases it with ASCII-only, locale-independent
 * rules.
 */
#include "util/UUID.h"

#include "util/GUniquePtr.h"

#include <glib.h>

std::string createUUID()
{
    GUniquePtr<char> uuid(g_uuid_string_random());
    std::string text(uuid.get());
    for (char& c : text)
        c = g_ascii_toupper(c);
    return text;
}
