/*
 * Brings together an answer and its receiver, whichever comes first. give passes the answer to a
 * waiting receiver, or parks it in m_early until setReceiver collects it. The mutex guards this
 * state and is released before the receiver runs.
 */
#include "script/LateAnswer.h"

#include "log/Log.h"

LateAnswer::~LateAnswer()
{
    if (isAnswered())
        return;
    Log::msg("Bridge: a call to be answered later was let go unanswered; it answers undefined");
    try {
        give({}, std::nullopt);
    } catch (...) {
        // Nothing more to tell the page.
    }
}

void LateAnswer::answer(Value result)
{
    give(std::move(result), std::nullopt);
}

void LateAnswer::raiseScriptException(std::string message)
{
    give({}, std::move(message));
}

bool LateAnswer::isAnswered() const
{
    std::lock_guard lock(m_mutex);
    return m_answered;
}

void LateAnswer::give(Value result, std::optional<std::string> scriptException)
{
    Receiver receiver;
    {
        std::lock_guard lock(m_mutex);
        if (m_answered) {
            Log::msg("Bridge: a call already answered was answered again; the second answer is dropped");
            return;
        }
        // Set under the same lock as the test above, so of two threads answering at once only one
        // gets through.
        m_answered = true;
        if (!m_receiver) {
            m_early.emplace(std::move(result), std::move(scriptException));
            return;
        }
        receiver = std::move(m_receiver);
    }
    // Outside the lock: the receiver may send the reply and read the page's next call.
    receiver(std::move(result), std::move(scriptException));
}

void LateAnswer::setReceiver(Receiver receiver)
{
    std::optional<std::pair<Value, std::optional<std::string>>> early;
    {
        std::lock_guard lock(m_mutex);
        if (!m_early) {
            // Once an answer has been delivered, a new receiver would never be called, so it is
            // not kept.
            if (!m_answered)
                m_receiver = std::move(receiver);
            return;
        }
        // The exchange empties m_early, which a plain move would leave set, so a second
        // setReceiver cannot deliver the answer again.
        early = std::exchange(m_early, std::nullopt);
    }
    receiver(std::move(early->first), std::move(early->second));
}
