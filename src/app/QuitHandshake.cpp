/*
 * Decides when a quit may end the process, as a state machine over the callbacks in Steps.
 * request(), pageBecameReady() and pageReplaced() lead to decide(), which asks the page or ends at
 * once. A Now reply leaves the ending to the caller, while youCanExitNow() runs the clearing steps
 * and confirmQuit itself. Ended is final: no call leaves it.
 */
#include "app/QuitHandshake.h"

#include "log/Log.h"

#include <exception>

namespace {

// A step that fails must not keep the process from ending: the page has already let go.
void runStep(const char* name, const std::function<void()>& step)
{
    if (!step)
        return;
    try {
        step();
    } catch (const std::exception& error) {
        Log::msgFormat("Quitting: %@ failed: %@", name, error.what());
    } catch (...) {
        Log::msgFormat("Quitting: %@ failed.", name);
    }
}

// A command that failed on its way counts as not delivered.
bool sendShutdown(const std::function<bool()>& step)
{
    if (!step)
        return false;
    try {
        return step();
    } catch (const std::exception& error) {
        Log::msgFormat("Quitting: sending the shutdown command failed: %@", error.what());
    } catch (...) {
        Log::msgFormat("Quitting: sending the shutdown command failed.");
    }
    return false;
}

} // namespace

QuitHandshake::QuitHandshake(Steps steps)
    : m_steps(std::move(steps))
{
}

QuitHandshake::Reply QuitHandshake::request()
{
    switch (m_state) {
    case State::Ended:
        return Reply::Now;
    case State::WaitingForPage:
        // The page has the command already; sending it twice would run its shutdown twice.
        Log::msgFormat("Quit requested again; still waiting for the page to confirm.");
        return Reply::Later;
    case State::Running:
    case State::PageNotAsked:
        break;
    }
    return decide();
}

QuitHandshake::Reply QuitHandshake::decide()
{
    // An unset pageIsReady counts as not ready, so the quit ends at once instead of waiting for a
    // confirmation that cannot come.
    if (!m_steps.pageIsReady || !m_steps.pageIsReady()) {
        m_state = State::Ended;
        Log::msgFormat("Quitting now: the page is not ready.");
        return Reply::Now;
    }
    if (!sendShutdown(m_steps.sendShutdown)) {
        m_state = State::PageNotAsked;
        Log::msgFormat("Quit requested, but the shutdown command reached no page; the page is asked once it is ready.");
        return Reply::Later;
    }
    m_state = State::WaitingForPage;
    Log::msgFormat("Quit requested: waiting for the page to shut down and call youCanExitNow (no time limit).");
    return Reply::Later;
}

void QuitHandshake::youCanExitNow()
{
    if (m_state != State::WaitingForPage) {
        Log::msgFormat("The page called youCanExitNow without a quit request; nothing to do.");
        return;
    }
    // Set before the steps run, so that a second confirmation arriving during one of them does not
    // start them again.
    m_state = State::Ended;
    Log::msgFormat("The page has shut down; quitting.");
    runStep("withdrawing the notifications", m_steps.withdrawNotifications);
    runStep("clearing the avatar cache", m_steps.clearAvatarCache);
    // Comes last because it ends the process; runStep catches what the clearing steps throw, so
    // their failure still leads here.
    runStep("confirming the quit", m_steps.confirmQuit);
}

QuitHandshake::Reply QuitHandshake::pageBecameReady()
{
    // While WaitingForPage, a repeated ready message must not send the shutdown command a second
    // time.
    if (m_state != State::PageNotAsked)
        return Reply::Later;
    return decide();
}

QuitHandshake::Reply QuitHandshake::shutdownFailed()
{
    if (m_state != State::WaitingForPage)
        return Reply::Later;
    m_state = State::Ended;
    Log::msgFormat("The page's shutdown failed before it confirmed; quitting now.");
    return Reply::Now;
}

QuitHandshake::Reply QuitHandshake::pageReplaced()
{
    // Both pending states are decided afresh: with the page marked not ready, WaitingForPage goes
    // to Ended and the caller gets Now.
    if (m_state != State::PageNotAsked && m_state != State::WaitingForPage)
        return Reply::Later;
    Log::msgFormat("The page the quit was meant for is gone.");
    return decide();
}
