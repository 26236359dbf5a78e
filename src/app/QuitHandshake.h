#pragma once

#include <functional>

// The quit handshake with the page. Once the page has said it is ready, the host never quits on
// its own: a quit request asks the page to shut down and the host keeps running, with no time
// limit, until the page confirms. Only then are the notifications withdrawn, the avatar cache
// cleared and the process ended. Every quit request (close button, quit action, signals, the end
// of the session, relaunch) comes through request().
class QuitHandshake {
public:
    enum class Reply { Now, Later };
    enum class State { Running, WaitingForPage, Ended };

    // What the handshake does to the world; each step is one call.
    struct Steps {
        std::function<bool()> pageIsReady;
        std::function<void()> sendShutdown; // "pd.htmlApp.shutdown()"
        std::function<void()> withdrawNotifications;
        std::function<void()> clearAvatarCache;
        std::function<void()> confirmQuit; // the pending quit goes ahead: the process ends
    };

    explicit QuitHandshake(Steps);

    // Now: the caller ends the process at once, without the clearing steps. Later: the page
    // has been asked (or was asked before) and the process goes on until youCanExitNow().
    [[nodiscard]] Reply request();
    // The page's confirmation. Without a pending quit it changes nothing.
    void youCanExitNow();

    State state() const { return m_state; }

private:
    Steps m_steps;
    State m_state { State::Running };
};
