#pragma once

#include "bridge/ConnectionTransport.h"
#include "script/MethodDispatcher.h"
#include "util/GRefPtr.h"
#include "wire/FrameReader.h"
#include "wire/WireProtocol.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The host's end of one page agent's connection. It trusts nothing from the agent: the first
// message must present the token and the agent's claim; sizes, message types, method ids,
// argument kinds and callback ids are checked; anything wrong closes the connection with a
// log line. Whether an authenticated connection may be answered is its delegate's decision.
class HostConnection : public std::enable_shared_from_this<HostConnection> {
public:
    // Hold stops reading the connection, with its message kept, until resume() or close().
    enum class Admission { Answer, Hold };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void connectionAuthenticated(HostConnection&) = 0;
        // Asked before each message after the hello.
        virtual Admission admit(HostConnection&) = 0;
        virtual void connectionClosed(HostConnection&) = 0;
        virtual void nativeFailureInPage(const std::string& name, const std::string& reason) = 0;
        // A script of the host threw in the page (the page's handler had the exception).
        virtual void scriptFailedInPage(HostConnection&, const std::string& description) = 0;
    };

    HostConnection(const MethodDispatcher&, std::string token, std::unique_ptr<ConnectionTransport>, Delegate*);
    ~HostConnection();

    void receive(const uint8_t* data, size_t size);
    // Ends the connection; a reason is written to the log.
    void close(std::string_view reason);

    // Handles the held message and what followed it, and reads on.
    void resume();
    // Closes the connection with the reason unless cleared (or set again) before the time is up.
    void setDeadline(std::chrono::milliseconds, std::string reason);
    void clearDeadline();

    // Asks the page to do something: inside a call of this connection it rides in the call's
    // reply (so it happens before the call returns), otherwise it is sent on its own. False when
    // it could not go: the connection is not ready, or the message is larger than a frame.
    bool deliver(Action);
    // A callback's invocation or release, part of an answer the host gives outside a call: it
    // waits for the rest of that answer (the other actions posted while the main loop runs the
    // same turn) and all of it goes in one frame; a command delivered meanwhile takes it along, in
    // order. Inside a call it rides in the reply, as deliver's actions do.
    void post(Action);

    bool isOpen() const { return m_state != State::Closed; }
    bool isAuthenticated() const { return m_state == State::Ready; }
    bool isHeld() const { return m_held; }
    bool isInCall() const { return m_inCall; }
    // A handler answers the call later (its platform call waits): the page waits for the reply,
    // and nothing more is read from it until the answer comes.
    bool isAwaitingLateAnswer() const { return m_awaitingLateAnswer; }
    // Part of a frame has come and the rest is on its way.
    bool isInsideFrame() const { return !m_held && m_reader.bufferedSize(); }
    // The claim its hello presented; empty before.
    const std::string& claim() const { return m_claim; }
    uint64_t identifier() const { return m_identifier; }

private:
    enum class State { AwaitingHello, Ready, Closed };

    void handleBufferedFrames();
    void handleFrame(std::span<const uint8_t> body);
    void handleMessage(const Message&);
    void handleHello(GVariant*);
    void handleCall(GVariant*);
    void sendReply(uint32_t sequence, size_t methodIndex, const Value& result);
    LateAnswer::Receiver lateAnswerReceiver(uint32_t sequence);
    void finishLateCall(uint32_t sequence, const Value& result, const std::optional<std::string>& scriptException);
    bool decodeArguments(size_t methodIndex, GVariant* arguments, std::vector<MethodCall::Argument>&);
    bool send(MessageKind, GVariant* payload);
    // Sends what was posted, with `then` after it, in one frame (one per action, should the whole
    // be larger than a frame may be). False when `then` could not go.
    bool sendPosted(Action* then = nullptr);
    static gboolean onPostedDue(gpointer) noexcept;
    static gboolean onDeadline(gpointer) noexcept;

    const MethodDispatcher& m_dispatcher;
    std::string m_token;
    std::string m_claim;
    std::unique_ptr<ConnectionTransport> m_transport;
    Delegate* m_delegate;
    FrameReader m_reader;
    State m_state { State::AwaitingHello };
    uint64_t m_identifier;
    uint32_t m_lastSequence { 0 };
    uint32_t m_lastCallbackId { 0 };
    bool m_inCall { false };
    bool m_awaitingLateAnswer { false };
    uint32_t m_lateSequence { 0 };
    size_t m_lateMethodIndex { 0 };
    bool m_answeringEarly { false };
    bool m_held { false };
    Message m_heldMessage;
    GRefPtr<GSource> m_deadline;
    std::string m_deadlineReason;
    std::vector<Action> m_pendingActions;
    std::vector<Action> m_posted;
    GRefPtr<GSource> m_postedDue;
    std::thread::id m_thread;
};
