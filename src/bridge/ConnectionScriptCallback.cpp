/*
 * Turns each call of a page function, and the end of the object that stands for it, into an Action
 * posted on the connection it belongs to. The constructing thread is remembered: there an action
 * is posted at once, while from another thread it travels through an idle source on GLib's default
 * main context. The connection is held weakly throughout, so a callback kept for long does not
 * keep it alive.
 */
#include "bridge/ConnectionScriptCallback.h"

#include "bridge/HostConnection.h"
#include "util/Boundary.h"

#include <glib.h>

namespace {

struct PostedAction {
    std::weak_ptr<HostConnection> connection;
    Action action;
};

gboolean deliverPosted(gpointer data) noexcept
{
    auto* posted = static_cast<PostedAction*>(data);
    atBoundary("Delivering a callback posted from another thread", [&] {
        if (auto connection = posted->connection.lock())
            connection->post(std::move(posted->action));
    });
    // Removing the source makes GLib call destroyPosted, which frees the PostedAction whether or
    // not a connection was left to take it.
    return G_SOURCE_REMOVE;
}

void destroyPosted(gpointer data) noexcept
{
    delete static_cast<PostedAction*>(data);
}

void deliverOnThread(const std::weak_ptr<HostConnection>& weak, std::thread::id thread, Action action)
{
    if (std::this_thread::get_id() == thread) {
        if (auto connection = weak.lock())
            connection->post(std::move(action));
        return;
    }
    // From another thread: hand it to the main context, in posting order.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliverPosted, new PostedAction { weak, std::move(action) }, destroyPosted);
}

} // namespace

ConnectionScriptCallback::ConnectionScriptCallback(std::weak_ptr<HostConnection> connection, uint32_t callbackId)
    : m_connection(std::move(connection))
    , m_callbackId(callbackId)
    , m_thread(std::this_thread::get_id())
{
}

ConnectionScriptCallback::~ConnectionScriptCallback()
{
    // Releasing takes the same way as calling, so on one thread it follows the calls made there
    // before.
    atBoundary("Releasing a callback of the page",
        [&] { deliverOnThread(m_connection, m_thread, Action::releaseCallback(m_callbackId)); });
}

void ConnectionScriptCallback::invokeAsyncWithArguments(Value::Array arguments, std::string description)
{
    deliverOnThread(
        m_connection, m_thread, Action::invokeCallback(m_callbackId, std::move(arguments), std::move(description)));
}

void ConnectionScriptCallback::invokeAsyncWithPreparedArguments(
    Value::Array arguments, std::vector<std::string> argumentJSON, std::string description)
{
    Action action = Action::invokeCallback(m_callbackId, std::move(arguments), std::move(description));
    action.argumentJSON = std::move(argumentJSON);
    deliverOnThread(m_connection, m_thread, std::move(action));
}
