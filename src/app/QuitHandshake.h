#pragma once

#include <functional>

// The quit handshake with the page. Once the page has said it is ready, the host never quits on
// its own: a quit request asks the page to shut down and the host keeps running, with no time
// limit, until the page confirms. Only then are the notifications withdrawn, the avatar cache
// cleared and the process ended. Every quit request (close button, quit action, signals, the end
// of the session, relaunch) comes through request().
//
// A quit always ends: the page asked must be the page that can confirm. A command that did not
// reach a page does not count as asked, and a new page (a load, a new web process) starts not
// ready, so a pending quit is decided again for it.
class QuitHandshake {
public:
    // Now: the caller ends the process at once, without the clearing steps. Later: the process
    // goes on (waiting for the page, or with no quit to decide).
    enum class Reply { Now, Later };
    enum class State {
        Running,
        // Quit requested, but the shutdown command reached no page: the page is asked once it
        // says it is ready.
        PageNotAsked,
        WaitingForPage,
        Ended
    };

    // What the handshake does to the world; each step is one call.
    struct Steps {
        std::function<bool()> pageIsReady;
        // "pd.htmlApp.shutdown()"; false when no page took the command.
        std::function<bool()> sendShutdown;
        std::function<void()> withdrawNotifications;
        std::function<void()> clearAvatarCache;
        std::function<void()> confirmQuit; // the pending quit goes ahead: the process ends
    };

    explicit QuitHandshake(Steps);

    // Later: the page has been asked (or was asked before, or is asked once it is ready).
    [[nodiscard]] Reply request();
    // The page's confirmation. Without a pending quit it changes nothing.
    void youCanExitNow();

    // The page said it is ready ("setJavascriptInitialized"): a quit that reached no page asks it.
    [[nodiscard]] Reply pageBecameReady();
    // The page the host knew is gone (a new load, a new web process, its connection closed); the
    // caller has already marked the page not ready. A pending quit is decided again: it ends now.
    [[nodiscard]] Reply pageReplaced();
    // The page's shutdown threw before it confirmed: it never will, so a pending quit ends now.
    [[nodiscard]] Reply shutdownFailed();

    State state() const { return m_state; }

private:
    Reply decide();

    Steps m_steps;
    State m_state { State::Running };
};
