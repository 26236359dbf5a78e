/*
 * Builds and reads the portal's D-Bus messages without making a call itself: the path to listen
 * on, the parameters to send, and the answer. The token ties them together, since the answer
 * arrives on requestPath()'s path only if the parameters carry the same token. Reading an answer
 * ends in one local path, a problem to log, or neither when the user cancelled.
 */
#include "desktop/DesktopPortalMessages.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

namespace DesktopPortal {

namespace {

    // Response's codes.
    constexpr guint32 s_chosen = 0;
    constexpr guint32 s_cancelled = 1;
    constexpr guint32 s_endedOtherwise = 2;

    std::optional<std::string> localPathOf(const char* uri)
    {
        GUniquePtr<char> host;
        GUniquePtr<char> path(g_filename_from_uri(uri, &GOutPtr(host), nullptr));
        // A file URI naming another machine is no file here.
        if (!path || (host && g_strcmp0(host.get(), "localhost")))
            return std::nullopt;
        return std::string(path.get());
    }

} // namespace

// Drops the leading colon and turns dots into underscores, as the portal does: :1.42 with token t1
// gives a path ending in /request/1_42/t1.
std::string requestPath(std::string_view uniqueName, std::string_view token)
{
    std::string sender(uniqueName.substr(uniqueName.starts_with(':') ? 1 : 0));
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    return std::string(objectPath) + "/request/" + sender + "/" + std::string(token);
}

GVariant* fileChooserParameters(FileDialog dialog, const std::string& parentWindow, const std::string& title,
    const std::string& token, const std::optional<std::string>& currentName)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (dialog == FileDialog::Open) {
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(FALSE));
    } else if (currentName) {
        g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(currentName->c_str()));
    }
    // This consumes the builder, so it needs no clearing.
    return g_variant_new("(ssa{sv})", parentWindow.c_str(), title.c_str(), &options);
}

FileChooserAnswer readFileChooserResponse(GVariant* parameters)
{
    // Tested first because g_variant_get() requires a value that matches its format string.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return { std::nullopt, std::string("an answer of type ") + g_variant_get_type_string(parameters) };
    guint32 code = 0;
    GVariant* resultsValue = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &resultsValue);
    GRefPtr<GVariant> results = adoptGRef(resultsValue);
    // Ended otherwise is also how GTK's backend reports Escape or the window closed: the user's
    // own cancel as much as the cancel button is.
    if (code == s_cancelled || code == s_endedOtherwise)
        return {};
    if (code != s_chosen)
        return { std::nullopt, "an answer with the unknown code " + std::to_string(code) };

    // Null when the key is absent or has another type; both then count as zero files.
    GRefPtr<GVariant> uris = adoptGRef(g_variant_lookup_value(results.get(), "uris", G_VARIANT_TYPE_STRING_ARRAY));
    gsize count = uris ? g_variant_n_children(uris.get()) : 0;
    if (count != 1)
        return { std::nullopt, std::to_string(count) + " files in an answer that should hold one" };
    const char* uri = nullptr;
    // "&s" borrows the string from uris, so uri is valid only while uris is held.
    g_variant_get_child(uris.get(), 0, "&s", &uri);
    std::optional<std::string> path = localPathOf(uri);
    if (!path)
        return { std::nullopt, std::string("the chosen file is not a local file: ") + uri };
    return { std::move(path), {} };
}

} // namespace DesktopPortal
