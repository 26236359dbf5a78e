#pragma once

#include <gtk/gtk.h>
#include <optional>
#include <string>

// The about box: the application's name and, as its version, the release channel ("Public");
// without a channel no version is shown.
class AboutBox {
public:
    static void show(GtkWindow* parent, const std::optional<std::string>& releaseType);
};
