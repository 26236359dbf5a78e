#pragma once

#include "util/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The answer of a page call whose handler gives it later, because its platform call waits on the
// user or a service (a keyring's unlock prompt). The page stays blocked in its call; the host's
// main loop runs meanwhile. An answer is given once, from any thread: the first one goes to the
// page and later ones are dropped. A handle let go unanswered answers undefined, so the page never
// waits for ever on a call nobody finishes.
class LateAnswer {
public:
    // Where the answer goes: the page's connection. Called once, on the thread that answered.
    using Receiver = std::function<void(Value result, std::optional<std::string> scriptException)>;

    LateAnswer() = default;
    ~LateAnswer();
    LateAnswer(const LateAnswer&) = delete;
    LateAnswer& operator=(const LateAnswer&) = delete;

    void answer(Value);
    // The call answers the page by throwing this message as a script exception.
    void raiseScriptException(std::string message);
    bool isAnswered() const;

    // The bridge names the receiver once the handler has returned; an answer given before that
    // is handed over at once.
    void setReceiver(Receiver);

private:
    void give(Value, std::optional<std::string> scriptException);

    mutable std::mutex m_mutex;
    bool m_answered { false };
    std::optional<std::pair<Value, std::optional<std::string>>> m_early;
    Receiver m_receiver;
};

using LateAnswerRef = std::shared_ptr<LateAnswer>;
