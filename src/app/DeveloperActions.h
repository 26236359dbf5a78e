#pragma once

#include <functional>
#include <gtk/gtk.h>

class PXAppDelegate;

// The host window's header bar: the application menu (About, Preferences, Start at Login,
// Check for Updates, Quit) and, shown in debug mode only, the developer menu. Every item is an
// action of the application ("app.<name>"), so it can also be reached by its shortcut; each runs
// the delegate's operation of that name. What the developer menu's items do lives here: the
// failures it simulates, the log file it shows.
class DeveloperActions {
public:
    // Sends script into the page: as a script of its own, or as a function the page's forwarder
    // calls as it calls a callback.
    using PageScript = std::function<void(const char* script, const char* description)>;
    struct Page {
        PageScript runScript;
        PageScript callFunction;
    };

    enum class Failure {
        ScriptException,
        ScriptExceptionInAnEvent,
        ScriptCallOfAMissingMethod,
        FailedScriptAssertion,
        ExceptionInACallback,
        ExceptionInATimerCallback,
        BadNativeOperation,
        NativeException,
        NativeAssertion,
        NativeCrash,
    };

    DeveloperActions(GtkApplication*, GtkWindow*, PXAppDelegate&, Page);
    ~DeveloperActions();
    DeveloperActions(const DeveloperActions&) = delete;
    DeveloperActions& operator=(const DeveloperActions&) = delete;

    void setDeveloperActionsVisible(bool);
    // The menu buttons are not drawn in the window's first frame (each new kind of content costs
    // the renderer work then, while the page is still loading): they appear once the page has
    // loaded, or failed to. Their actions and keys work from the start.
    void showMenuButtons();
    // Keeps the Start at Login check mark in step with the autostart entry (called whenever it
    // changes and when the menu opens).
    void refreshLoginItemState();

    void simulate(Failure);
    // The file manager shows the log file (or, without one, its folder opens).
    void showLogFile();
    void runGarbageCollector();

private:
    void addActions();
    static void onActivate(GSimpleAction*, GVariant*, gpointer) noexcept;
    static void onApplicationMenuShown(GtkWidget*, gpointer) noexcept;

    GtkApplication* m_application;
    PXAppDelegate& m_delegate;
    Page m_page;
    GtkWidget* m_applicationButton { nullptr };
    GtkWidget* m_developerButton { nullptr };
    bool m_developerActionsVisible { false };
    bool m_menuButtonsShown { false };
    GtkWidget* m_applicationPopover { nullptr };
};
