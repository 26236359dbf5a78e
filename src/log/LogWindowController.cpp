/*
 * Carries log text and window requests from the writing threads to the GTK main thread. append(),
 * refreshPauseGoButton() and showWindow() calls from other threads leave their work in pending
 * fields under m_pendingLock, and scheduleMainThreadWork() queues an idle callback that takes it
 * all and applies it to the window. The button handlers and windowWasClosed() act on the window
 * directly. install() has to run first, because it records the thread that showWindow() compares
 * against.
 */
#include "log/LogWindowController.h"

#include "log/Log.h"
#include "log/LogData.h"
#include "log/LogWindow.h"
#include "util/Boundary.h"

#include <glib.h>
#include <utility>

void LogWindowController::install()
{
    LogWindowController& controller = shared();
    controller.m_mainThread = std::this_thread::get_id();
    Log::setWindowPresenter(&controller);
}

LogWindowController& LogWindowController::shared()
{
    // Lives as long as the process: writing threads may reach it at any time, also at exit.
    static LogWindowController* s_controller = new LogWindowController;
    return *s_controller;
}

void LogWindowController::append(std::string text)
{
    {
        std::lock_guard lock(m_pendingLock);
        m_pendingText.push_back(std::move(text));
    }
    scheduleMainThreadWork();
}

void LogWindowController::refreshPauseGoButton()
{
    {
        std::lock_guard lock(m_pendingLock);
        m_refreshPending = true;
    }
    scheduleMainThreadWork();
}

void LogWindowController::showWindow(bool show)
{
    // Off the main thread the request is only queued, so the caller returns before the window has
    // changed.
    if (!isMainThread()) {
        {
            std::lock_guard lock(m_pendingLock);
            m_pendingShows.push_back(show);
        }
        scheduleMainThreadWork();
        return;
    }

    // Cleared before the old window goes and set again only after present(), so isActive() is
    // false while the window is being replaced.
    m_active = false;
    m_window.reset();
    {
        // The window starts empty: lines handed over before it opened are not its own.
        std::lock_guard lock(m_pendingLock);
        m_pendingText.clear();
    }
    if (!show)
        return;
    m_window = std::make_unique<LogWindow>(*this);
    m_window->present();
    m_active = true;
}

void LogWindowController::onPauseGo()
{
    Log::setRunning(!Log::isRunning());
    if (m_window)
        m_window->updatePauseGoButtonTitle();
    Log::flush();
}

void LogWindowController::onClear()
{
    if (m_window)
        m_window->clearText();
    {
        // Lines still queued would otherwise turn up in the window just after it was cleared.
        std::lock_guard lock(m_pendingLock);
        m_pendingText.clear();
    }
    LogData::clear();
    if (m_window)
        m_window->updatePauseGoButtonTitle();
}

void LogWindowController::onCopyAll()
{
    if (!m_window)
        return;
    std::string text = m_window->text();
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(m_window->window()));
    gdk_clipboard_set_text(clipboard, text.c_str());
}

void LogWindowController::windowWasClosed()
{
    // The LogWindow is hidden but not destroyed, so window() stays non-null until the next
    // showWindow(); with m_active false, lines taken from the queue are dropped.
    m_active = false;
    if (m_window)
        m_window->hide();
    std::lock_guard lock(m_pendingLock);
    m_pendingText.clear();
}

void LogWindowController::scheduleMainThreadWork()
{
    {
        std::lock_guard lock(m_pendingLock);
        // A callback that is already queued will take this work too: three appends before it runs
        // give one callback and three lines in order.
        if (m_workScheduled)
            return;
        m_workScheduled = true;
    }
    // One idle source at a time drains everything pending, so lines keep their order.
    g_idle_add_full(G_PRIORITY_DEFAULT, runMainThreadWork, this, nullptr);
}

int LogWindowController::runMainThreadWork(void* data) noexcept
{
    atBoundary("Updating the log window", [&] { static_cast<LogWindowController*>(data)->performMainThreadWork(); });
    return G_SOURCE_REMOVE;
}

void LogWindowController::performMainThreadWork()
{
    std::vector<bool> shows;
    std::vector<std::string> text;
    bool refresh;
    {
        // The work is moved out so that the lock is free again below: showWindow() takes the same
        // non-recursive mutex and would deadlock. The flag is reset in the same locked step, so a
        // line added right afterwards schedules a new callback and is not left waiting.
        std::lock_guard lock(m_pendingLock);
        m_workScheduled = false;
        std::swap(shows, m_pendingShows);
        std::swap(text, m_pendingText);
        refresh = std::exchange(m_refreshPending, false);
    }
    // Replayed in order and before the text, so the lines go to the window that results: with true
    // then false queued, none is left and the text is dropped.
    for (bool show : shows)
        showWindow(show);
    if (m_window && m_active) {
        for (const auto& item : text)
            m_window->appendString(item);
    }
    if (refresh && m_window)
        m_window->updatePauseGoButtonTitle();
}
