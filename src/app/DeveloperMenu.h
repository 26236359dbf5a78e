#pragma once

#include <gtk/gtk.h>

class PXAppDelegate;

// The host window's header bar: the application menu (About, Preferences, Start at Login,
// Check for Updates, Quit) and, shown in debug mode only, the developer menu. Every item is an
// action of the application ("app.<name>"), so it can also be reached by its shortcut.
class DeveloperMenu {
public:
    DeveloperMenu(GtkApplication*, GtkWindow*, PXAppDelegate&);
    ~DeveloperMenu();
    DeveloperMenu(const DeveloperMenu&) = delete;
    DeveloperMenu& operator=(const DeveloperMenu&) = delete;

    void setDeveloperMenuVisible(bool);
    // Keeps the Start at Login check mark in step with the autostart entry (called whenever it
    // changes and when the menu opens).
    void refreshLoginItemState();

private:
    void addActions();
    static void onActivate(GSimpleAction*, GVariant*, gpointer) noexcept;
    static void onApplicationMenuShown(GtkWidget*, gpointer) noexcept;

    GtkApplication* m_application;
    PXAppDelegate& m_delegate;
    GtkWidget* m_developerButton { nullptr };
    GtkWidget* m_applicationPopover { nullptr };
};
