#pragma once

#include "bridge/ConnectionTransport.h"
#include "wire/FrameReader.h"
#include "script/MethodDispatcher.h"
#include "wire/WireProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The host's end of one page agent's connection. It trusts nothing from the agent: the first
// message must present the token; sizes, message types, method ids, argument kinds and
// callback ids are checked; anything wrong closes the connection with a log line.
class HostConnection : public std::enable_shared_from_this<HostConnection> {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void connectionAuthenticated(HostConnection&) = 0;
        // The first call: a page that calls the host is the one that commands should reach.
        virtual void connectionCalledFirst(HostConnection&) = 0;
        virtual void connectionClosed(HostConnection&) = 0;
        virtual void nativeFailureInPage(const std::string& name, const std::string& reason) = 0;
    };

    HostConnection(const MethodDispatcher&, std::string token, std::unique_ptr<ConnectionTransport>, Delegate*);
    ~HostConnection();

    void receive(const uint8_t* data, size_t size);
    // Ends the connection; a reason is written to the log.
    void close(std::string_view reason);

    // Asks the page to do something: inside a call of this connection it rides in the call's
    // reply (so it happens before the call returns), otherwise it is sent on its own.
    void deliver(Action);

    bool isOpen() const { return m_state != State::Closed; }
    bool isAuthenticated() const { return m_state == State::Ready; }
    bool isInCall() const { return m_inCall; }
    uint64_t identifier() const { return m_identifier; }

private:
    enum class State { AwaitingHello, Ready, Closed };

    void handleFrame(std::span<const uint8_t> body);
    void handleHello(GVariant*);
    void handleCall(GVariant*);
    bool decodeArguments(size_t methodIndex, GVariant* arguments, std::vector<MethodCall::Argument>&);
    void send(MessageKind, GVariant* payload);

    const MethodDispatcher& m_dispatcher;
    std::string m_token;
    std::unique_ptr<ConnectionTransport> m_transport;
    Delegate* m_delegate;
    FrameReader m_reader;
    State m_state { State::AwaitingHello };
    uint64_t m_identifier;
    uint32_t m_lastSequence { 0 };
    uint32_t m_lastCallbackId { 0 };
    bool m_inCall { false };
    bool m_hasCalled { false };
    std::vector<Action> m_pendingActions;
    std::thread::id m_thread;
};
