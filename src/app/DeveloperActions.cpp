/*
 * Builds the header bar with the application and developer menus and connects their items to
 * operations of the application delegate. A menu item names an action, whose handler onActivate()
 * gets the delegate with a member function and calls it. One table, s_actions, drives the adding,
 * enabling and removing of actions, while launch-at-startup is handled apart because it has a
 * state. The buttons start hidden and the developer actions disabled; showMenuButtons() and
 * setDeveloperActionsVisible() change that and may come in either order. The rest carries out
 * developer commands, such as simulated failures and showing the log file.
 */
#include "app/DeveloperActions.h"

#include "app/PXAppDelegate.h"
#include "app/PXUtility.h"
#include "app/RenderingEnvironment.h"
#include "desktop/AutostartLoginItem.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"
#include "util/NativeException.h"

#include <cstdlib>
#include <string_view>

namespace {

using Action = void (PXAppDelegate::*)();

// A row is enough to have an action added, switched and removed, but a menu shows it only through
// an item with the same name after "app.". A row without the third value is developer only, so
// leaving it out keeps the action disabled outside debug mode.
struct MenuAction {
    const char* name;
    Action action;
    // The developer menu's items. The application's actions are also reachable over the session
    // bus, by any program of the user: these are enabled only in debug mode, as their menu is
    // shown, so nothing outside can reload the page, open the inspector or crash the host.
    bool developerOnly { true };
};

// Every item of both menus: the action's name and the delegate's operation it runs.
constexpr MenuAction s_actions[] = {
    { "about", &PXAppDelegate::showAboutDialog, false },
    { "preferences", &PXAppDelegate::OnShowPreferences, false },
    { "check-for-updates", &PXAppDelegate::checkForUpdatesClicked, false },
    { "quit", &PXAppDelegate::quitClicked, false },
    { "reload", &PXAppDelegate::refreshClicked },
    { "force-gc", &PXAppDelegate::forceGCClicked },
    { "log-window", &PXAppDelegate::debugWindowClicked },
    { "web-inspector", &PXAppDelegate::showWebInspectorClicked },
    { "show-log-file", &PXAppDelegate::showLogInFinder },
    { "relaunch", &PXAppDelegate::relaunchClicked },
    { "simulate-js-exception", &PXAppDelegate::OnSimulateJavascriptException },
    { "simulate-js-angular-event", &PXAppDelegate::OnSimulateJavascriptErrorAngularEvent },
    { "simulate-js-nonexistent-method", &PXAppDelegate::OnSimulateJavascriptNonexistentMethod },
    { "simulate-js-assertion", &PXAppDelegate::OnSimulateJavascriptAssertion },
    { "simulate-js-callback", &PXAppDelegate::OnSimulateJavascriptErrorCallback },
    { "simulate-js-callback-timeout", &PXAppDelegate::OnSimulateJavascriptErrorCallbackSetTimeout },
    { "simulate-bad-operation", &PXAppDelegate::OnSimulateBadOperation },
    { "simulate-native-exception", &PXAppDelegate::OnSimulateNativeException },
    { "simulate-native-assertion", &PXAppDelegate::OnSimulateNativeAssertion },
    { "simulate-native-crash", &PXAppDelegate::OnSimulateNativeCrash },
};

// What one action's activate signal carries. It is allocated per action and freed with the
// signal's closure, so it lives as long as the handler can be called.
struct ActivationTarget {
    PXAppDelegate* delegate;
    Action action;
    const char* name;
};

// Returns a new reference that the caller has to adopt. "app." is the group of the
// GtkApplication's own actions: "app.quit" finds the action "quit".
GMenuModel* applicationMenu()
{
    GMenu* menu = g_menu_new();
    auto top = adoptGRef(g_menu_new());
    g_menu_append(top.get(), "Preferences…", "app.preferences");
    g_menu_append(top.get(), "Start at Login", "app.launch-at-startup");
    g_menu_append(top.get(), "Check for Updates…", "app.check-for-updates");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(top.get()));
    auto bottom = adoptGRef(g_menu_new());
    g_menu_append(bottom.get(), "About Plivox Desktop", "app.about");
    g_menu_append(bottom.get(), "Quit", "app.quit");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(bottom.get()));
    return G_MENU_MODEL(menu);
}

GMenuModel* developerMenu()
{
    GMenu* menu = g_menu_new();
    auto maintenance = adoptGRef(g_menu_new());
    g_menu_append(maintenance.get(), "Reload Page", "app.reload");
    g_menu_append(maintenance.get(), "Run Garbage Collector", "app.force-gc");
    g_menu_append(maintenance.get(), "Show or Hide Log Window", "app.log-window");
    g_menu_append(maintenance.get(), "Show Web Inspector", "app.web-inspector");
    g_menu_append(maintenance.get(), "Show Log File", "app.show-log-file");
    g_menu_append(maintenance.get(), "Relaunch", "app.relaunch");
    // The menu takes its own reference to the section; adoptGRef drops the one from g_menu_new()
    // at the end of the function.
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(maintenance.get()));
    auto failures = adoptGRef(g_menu_new());
    g_menu_append(failures.get(), "Script Exception", "app.simulate-js-exception");
    g_menu_append(failures.get(), "Script Exception in an Event", "app.simulate-js-angular-event");
    g_menu_append(failures.get(), "Script Call of a Missing Method", "app.simulate-js-nonexistent-method");
    g_menu_append(failures.get(), "Failed Script Assertion", "app.simulate-js-assertion");
    g_menu_append(failures.get(), "Exception in a Callback", "app.simulate-js-callback");
    g_menu_append(failures.get(), "Exception in a Timer Callback", "app.simulate-js-callback-timeout");
    g_menu_append(failures.get(), "Bad Native Operation", "app.simulate-bad-operation");
    g_menu_append(failures.get(), "Native Exception", "app.simulate-native-exception");
    g_menu_append(failures.get(), "Native Assertion", "app.simulate-native-assertion");
    g_menu_append(failures.get(), "Native Crash", "app.simulate-native-crash");
    g_menu_append_section(menu, "Simulate", G_MENU_MODEL(failures.get()));
    return G_MENU_MODEL(menu);
}

} // namespace

// The header bar belongs to the window, which may destroy it before this object ends. The widget
// members are therefore weak pointers that GObject sets to null, and later uses test them. Without
// an application the bar is still built, but this object adds no actions for its items.
DeveloperActions::DeveloperActions(GtkApplication* application, GtkWindow* window, PXAppDelegate& delegate, Page page)
    : m_application(application)
    , m_delegate(delegate)
    , m_page(std::move(page))
{
    addActions();

    GtkWidget* header = gtk_header_bar_new();
    GtkWidget* appButton = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(appButton), "open-menu-symbolic");
    gtk_widget_set_tooltip_text(appButton, "Menu");
    auto appMenu = adoptGRef(applicationMenu());
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(appButton), appMenu.get());
    // Another program may have changed the autostart folder since: the menu shows it as it is now.
    if (GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(appButton))) {
        // The button makes its popover from the menu model, so this has to come after the model is
        // set.
        m_applicationPopover = GTK_WIDGET(popover);
        g_object_add_weak_pointer(G_OBJECT(m_applicationPopover), reinterpret_cast<gpointer*>(&m_applicationPopover));
        g_signal_connect(popover, "show", G_CALLBACK(onApplicationMenuShown), this);
    }
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), appButton);
    gtk_widget_set_visible(appButton, FALSE);
    m_applicationButton = appButton;
    g_object_add_weak_pointer(G_OBJECT(m_applicationButton), reinterpret_cast<gpointer*>(&m_applicationButton));

    m_developerButton = gtk_menu_button_new();
    gtk_menu_button_set_label(GTK_MENU_BUTTON(m_developerButton), "Developer");
    auto devMenu = adoptGRef(developerMenu());
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(m_developerButton), devMenu.get());
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), m_developerButton);
    gtk_widget_set_visible(m_developerButton, FALSE);
    g_object_add_weak_pointer(G_OBJECT(m_developerButton), reinterpret_cast<gpointer*>(&m_developerButton));

    gtk_window_set_titlebar(window, header);
}

DeveloperActions::~DeveloperActions()
{
    // The observer captured this; it is cleared first so that a login item change cannot reach an
    // object being destroyed.
    PXUtility::loginItem().setChangeObserver(nullptr);
    if (m_applicationPopover) {
        g_signal_handlers_disconnect_by_data(m_applicationPopover, this);
        // GObject holds the address of the member and would write null into it after this object
        // is gone. A member already null needs no removal: its widget is gone, and the
        // registration with it.
        g_object_remove_weak_pointer(
            G_OBJECT(m_applicationPopover), reinterpret_cast<gpointer*>(&m_applicationPopover));
    }
    if (m_developerButton)
        g_object_remove_weak_pointer(G_OBJECT(m_developerButton), reinterpret_cast<gpointer*>(&m_developerButton));
    if (m_applicationButton)
        g_object_remove_weak_pointer(G_OBJECT(m_applicationButton), reinterpret_cast<gpointer*>(&m_applicationButton));
    if (!m_application)
        return;
    // The actions' targets point to the delegate, so they are not left behind in an application
    // that may live longer.
    for (const auto& action : s_actions)
        g_action_map_remove_action(G_ACTION_MAP(m_application), action.name);
    g_action_map_remove_action(G_ACTION_MAP(m_application), "launch-at-startup");
}

void DeveloperActions::addActions()
{
    if (!m_application)
        return;
    for (const auto& entry : s_actions) {
        auto action = adoptGRef(g_simple_action_new(entry.name, nullptr));
        g_simple_action_set_enabled(action.get(), !entry.developerOnly);
        auto* target = new ActivationTarget { &m_delegate, entry.action, entry.name };
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(onActivate), target,
            [](gpointer data, GClosure*) { delete static_cast<ActivationTarget*>(data); }, GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(action.get()));
    }
    // A check mark that shows the autostart entry as it is now.
    auto loginItem = adoptGRef(g_simple_action_new_stateful(
        "launch-at-startup", nullptr, g_variant_new_boolean(PXUtility::isLaunchAtStartup())));
    // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs. A connected activate handler replaces GSimpleAction's own toggling of a boolean
    // state: a click asks only for a change of the autostart entry, and the check mark is set from
    // what the entry then is.
    g_signal_connect(loginItem.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer) noexcept {
        atBoundary("Start at Login", [&] { PXUtility::setLaunchAtStartup(!PXUtility::isLaunchAtStartup()); });
    }),
        nullptr);
    g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(loginItem.get()));
    // Whoever switches the login item (the page, this menu), the check mark follows.
    PXUtility::loginItem().setChangeObserver([this] { refreshLoginItemState(); });

    // The list ends with a null. The shortcut goes to the action, so it does not depend on the
    // menu buttons being visible.
    const char* quitKeys[] = { "<Control>q", nullptr };
    gtk_application_set_accels_for_action(m_application, "app.quit", quitKeys);
}

void DeveloperActions::onActivate(GSimpleAction*, GVariant*, gpointer data) noexcept
{
    auto* target = static_cast<ActivationTarget*>(data);
    // For "reload" the target holds refreshClicked, so this calls delegate->refreshClicked(). GLib
    // calls the handler from C code, through which no exception may pass, hence noexcept and the
    // boundary.
    atBoundary("A menu action", [&] { (target->delegate->*target->action)(); });
}

void DeveloperActions::onApplicationMenuShown(GtkWidget*, gpointer data) noexcept
{
    atBoundary("Showing the application menu", [&] { static_cast<DeveloperActions*>(data)->refreshLoginItemState(); });
}

// Takes effect once; later calls return early. If setDeveloperActionsVisible(true) came first, it
// only stored the value for the button, which appears here; if it comes later, m_menuButtonsShown
// is already true and that method shows the button itself.
void DeveloperActions::showMenuButtons()
{
    if (m_menuButtonsShown)
        return;
    m_menuButtonsShown = true;
    if (m_applicationButton)
        gtk_widget_set_visible(m_applicationButton, TRUE);
    if (m_developerButton)
        gtk_widget_set_visible(m_developerButton, m_developerActionsVisible);
}

// The actions are switched even while the buttons are still hidden, because they can be activated
// over the session bus as well. GSimpleAction ignores activation while disabled; hiding the button
// alone would not stop it.
void DeveloperActions::setDeveloperActionsVisible(bool visible)
{
    m_developerActionsVisible = visible;
    if (m_developerButton && m_menuButtonsShown)
        gtk_widget_set_visible(m_developerButton, visible);
    if (!m_application)
        return;
    for (const auto& entry : s_actions) {
        if (!entry.developerOnly)
            continue;
        if (auto* action = g_action_map_lookup_action(G_ACTION_MAP(m_application), entry.name))
            g_simple_action_set_enabled(G_SIMPLE_ACTION(action), visible);
    }
}

// Reads the autostart entry anew and puts it in the action. Setting the state does not emit
// activate, so this cannot switch the entry again and loop through the observer.
void DeveloperActions::refreshLoginItemState()
{
    if (!m_application)
        return;
    if (auto* action = g_action_map_lookup_action(G_ACTION_MAP(m_application), "launch-at-startup"))
        g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(PXUtility::isLaunchAtStartup()));
}

// Script failures are sent to the page, native ones are raised here, and the crash ends the
// process. The switch has no default, so a compiler that checks enum switches can point out a new
// Failure without a case.
void DeveloperActions::simulate(Failure failure)
{
    // A callback's function goes through the page's forwarder as a callback does, so a broken
    // forwarder is the bridge's failure, not an exception inside the page.
    switch (failure) {
    case Failure::ScriptException:
        m_page.runScript("throw 'OnSimulateJavascriptException thrown';", "Testing js exception");
        return;
    case Failure::ScriptExceptionInAnEvent:
        m_page.runScript("pd.htmlApp.simulateAngularEventException();", "debug angular event exception");
        return;
    case Failure::ScriptCallOfAMissingMethod:
        // The empty object has no such method, so the call itself throws a TypeError in the page.
        m_page.runScript("var testObject = {}; testObject.testingCrashOnNonexistentMethod();",
            "Testing js nonexistent method exception");
        return;
    case Failure::FailedScriptAssertion:
        m_page.runScript("pd.util.assert(false, 'Failing test assertion');", "Testing failed js assertion");
        return;
    case Failure::ExceptionInACallback:
        m_page.callFunction("(function() { throw 'OnSimulateJavascriptErrorCallback exception was thrown'; })",
            "Testing js callback exception");
        return;
    case Failure::ExceptionInATimerCallback:
        m_page.callFunction(
            "pd.htmlApp.debugExceptionCallbackSetTimeout", "Testing js callback into setTimeout exception");
        return;
    case Failure::BadNativeOperation:
        raiseNativeException("PXBadOperation", "the menu item has no operation testingBadOperation");
        return;
    case Failure::NativeException:
        raiseNativeException("PXSimulatedNativeException", "A test of native exception handling");
        return;
    case Failure::NativeAssertion:
        Log::msgFormat("Native assertions are not compiled into this build; nothing to simulate.");
        return;
    case Failure::NativeCrash:
        Log::msgFormat("Simulating a native crash.");
        // abort() runs no exit handlers or destructors, so the log is flushed first; lines still
        // buffered could be lost with the process.
        Log::flush();
        std::abort();
    }
}

void DeveloperActions::runGarbageCollector()
{
    // WebKitGTK offers no call that runs the page's collector; the engine collects on its own.
    Log::msgFormat("Run Garbage Collector: this web engine offers no way to start a collection; it collects on "
                   "its own schedule.");
}

void DeveloperActions::showLogFile()
{
    // The file manager's own interface selects the file; without one the folder opens.
    std::string path = Log::logFileName();
    // A file URI needs an absolute path; for a relative or empty one this gives null and nothing
    // is opened.
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return;
    GUniquePtr<GError> error;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.get());
    GDBusConnection* bus = m_application ? g_application_get_dbus_connection(G_APPLICATION(m_application)) : nullptr;
    if (bus) {
        // g_variant_new() takes over the builder's contents, so only the branch without a bus has
        // to clear it. The call blocks this thread for at most 3000 ms; an error or a timeout
        // gives no reply, and the folder is opened instead.
        auto reply = adoptGRef(g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &GOutPtr(error)));
        if (reply)
            return;
    } else {
        g_variant_builder_clear(&items);
    }
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> folderURI(g_filename_to_uri(folder.get(), nullptr, nullptr));
    if (folderURI)
        g_app_info_launch_default_for_uri_async(
            folderURI.get(), launchContextForOtherPrograms().get(), nullptr, nullptr, nullptr);
}
