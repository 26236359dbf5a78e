/*
 * Cuts the transport's bytes into frames and takes one connection from awaiting its hello through
 * ready to closed. handleFrame decides what a message may do at each stage, handleCall runs the
 * dispatcher, and sendReply returns the result together with the actions gathered in
 * m_pendingActions during the call. Outside a call, actions leave in one-way frames, at once or
 * batched through m_posted. The frame loop stops while a message is held or a late answer is due,
 * until resume or finishLateCall starts it again. Late answers from other threads first return to
 * the connection's own loop.
 */
#include "bridge/HostConnection.h"

#include "bridge/ConnectionScriptCallback.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "wire/RandomToken.h"
#include "wire/ValueVariant.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint64_t> s_nextIdentifier { 1 };

// Compares without stopping at the first difference, so timing tells nothing about the token.
bool tokensEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of all bytes: 'a' against 'b' leaves 3, and no later byte can
    // clear it again.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return !difference;
}

} // namespace

HostConnection::HostConnection(const MethodDispatcher& dispatcher, std::string token,
    std::unique_ptr<ConnectionTransport> transport, Delegate* delegate)
    : m_dispatcher(dispatcher)
    , m_token(std::move(token))
    , m_transport(std::move(transport))
    , m_delegate(delegate)
    // Until the token has come, a frame larger than a hello is not one.
    , m_reader(WireProtocol::maxHelloFrameSize)
    , m_identifier(s_nextIdentifier++)
    , m_thread(std::this_thread::get_id())
{
}

HostConnection::~HostConnection()
{
    // The deadline's callback has a plain pointer to this object, so the source must not outlive
    // it.
    if (m_deadline)
        g_source_destroy(m_deadline.get());
    if (m_postedDue)
        g_source_destroy(m_postedDue.get());
    // Ending without close still shuts the transport, but the delegate is not told.
    if (m_state != State::Closed && m_transport)
        m_transport->close();
}

void HostConnection::receive(const uint8_t* data, size_t size)
{
    if (m_state == State::Closed)
        return;
    // A frame can close the connection and make the delegate drop its last owner; this reference
    // keeps the object alive until the loop has returned.
    auto protect = shared_from_this();
    m_reader.append(data, size);
    handleBufferedFrames();
}

void HostConnection::handleBufferedFrames()
{
    // Checked before each frame, since handling one can change all three. Frames not yet taken
    // stay in m_reader until resume or finishLateCall calls this again.
    while (m_state != State::Closed && !m_held && !m_awaitingLateAnswer) {
        std::span<const uint8_t> body;
        std::string error;
        auto status = m_reader.next(body, error);
        if (status == FrameReader::Status::NeedMore)
            return;
        if (status == FrameReader::Status::Error) {
            close("bad frame: " + error);
            return;
        }
        handleFrame(body);
    }
}

void HostConnection::close(std::string_view reason)
{
    if (m_state == State::Closed)
        return;
    // Set first, so that whatever the steps below set off finds the connection closed, and a
    // nested close returns at once.
    m_state = State::Closed;
    m_pendingActions.clear();
    m_posted.clear();
    if (m_postedDue)
        g_source_destroy(std::exchange(m_postedDue, nullptr).get());
    // An answer that comes now has no page to go to.
    m_awaitingLateAnswer = false;
    m_held = false;
    m_heldMessage = {};
    clearDeadline();
    if (!reason.empty())
        Log::msgFormat("Bridge: closing page connection %llu: %@", static_cast<unsigned long long>(m_identifier),
            std::string(reason));
    if (m_transport)
        m_transport->close();
    // The last step, because the delegate may drop the last owner here; no member may be used
    // after it unless the caller holds a reference.
    if (m_delegate)
        m_delegate->connectionClosed(*this);
}

void HostConnection::resume()
{
    // bindPage calls this for a connection with nothing held too, for instance when the claim came
    // before the first call.
    if (!m_held || m_state == State::Closed)
        return;
    auto protect = shared_from_this();
    // Cleared before the message is handled: the frame loop can run again, and a nested resume
    // does not handle the same message twice.
    m_held = false;
    Message message = std::exchange(m_heldMessage, {});
    // Reading again first: a handler that runs a nested loop still hears its page.
    m_transport->resumeReading();
    handleMessage(message);
    // Takes up the frames that arrived together with the held one and have waited in m_reader
    // since.
    handleBufferedFrames();
}

void HostConnection::setDeadline(std::chrono::milliseconds delay, std::string reason)
{
    // There is one deadline at a time: the claim's deadline, for example, takes the place of any
    // earlier one along with its reason.
    clearDeadline();
    if (m_state == State::Closed)
        return;
    m_deadlineReason = std::move(reason);
    m_deadline = adoptGRef(g_timeout_source_new(static_cast<guint>(delay.count())));
    g_source_set_callback(m_deadline.get(), onDeadline, this, nullptr);
    // When the thread has no context of its own this passes null, which GLib takes as the default
    // main context.
    g_source_attach(m_deadline.get(), g_main_context_get_thread_default());
}

void HostConnection::clearDeadline()
{
    if (auto deadline = std::exchange(m_deadline, nullptr))
        g_source_destroy(deadline.get());
}

gboolean HostConnection::onDeadline(gpointer data) noexcept
{
    auto* connection = static_cast<HostConnection*>(data);
    atBoundary("Ending a page connection", [&] {
        auto protect = connection->shared_from_this();
        // The return value ends this source, so the member lets go of it and close finds no
        // deadline to destroy.
        connection->m_deadline = nullptr;
        // The reason goes in as a view of m_deadlineReason, so close must leave that string alone
        // until it has logged it.
        connection->close(connection->m_deadlineReason);
    });
    return G_SOURCE_REMOVE;
}

bool HostConnection::deliver(Action action)
{
    if (m_state != State::Ready)
        return false;
    // This also covers the wait for a late answer. True then means that the action is queued for
    // the reply, not that it has been sent.
    if (m_inCall) {
        m_pendingActions.push_back(std::move(action));
        return true;
    }
    // Actions posted earlier go out in front of this one, so the page sees them in the order they
    // were made.
    return sendPosted(&action);
}

void HostConnection::post(Action action)
{
    if (m_state != State::Ready)
        return;
    if (m_inCall) {
        m_pendingActions.push_back(std::move(action));
        return;
    }
    // Unlike deliver, this only queues: callbacks posted close together share one source and leave
    // in one frame.
    m_posted.push_back(std::move(action));
    if (m_postedDue)
        return;
    // Due once the main loop has run what is ready now (the rest of this answer), and before
    // it reads the page's next message.
    m_postedDue = adoptGRef(g_idle_source_new());
    g_source_set_priority(m_postedDue.get(), G_PRIORITY_HIGH);
    // The source has its own weak pointer, freed when the source is destroyed, so it neither keeps
    // the connection alive nor relies on it.
    g_source_set_callback(m_postedDue.get(), onPostedDue, new std::weak_ptr<HostConnection>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<HostConnection>*>(data); });
    GMainContext* context = g_main_context_get_thread_default();
    g_source_attach(m_postedDue.get(), context ? context : g_main_context_default());
}

gboolean HostConnection::onPostedDue(gpointer data) noexcept
{
    atBoundary("Answering the page", [&] {
        if (auto connection = static_cast<std::weak_ptr<HostConnection>*>(data)->lock()) {
            // This source ends with the return below, so it is forgotten before sendPosted looks
            // for one to destroy.
            connection->m_postedDue = nullptr;
            static_cast<void>(connection->sendPosted());
        }
    });
    return G_SOURCE_REMOVE;
}

bool HostConnection::sendPosted(Action* then)
{
    // Nearly every call finds nothing posted: its path stays as short as before.
    if (!then && m_posted.empty())
        return true;
    // This send takes everything posted, which leaves a source still due with nothing to do.
    if (m_postedDue)
        g_source_destroy(std::exchange(m_postedDue, nullptr).get());
    // Taken into a local list, so an action posted while the frame is sent starts a new batch.
    auto actions = std::move(m_posted);
    m_posted.clear();
    if (then)
        actions.push_back(std::move(*then));
    if (actions.empty())
        return true;
    if (m_state == State::Closed)
        return false;
    std::string frame = WireProtocol::encode(MessageKind::OneWay, WireProtocol::oneWay(actions).get());
    // The limit applies to the body, so the header is taken off before comparing.
    if (frame.size() - WireProtocol::headerSize <= WireProtocol::maxFrameSize) {
        m_transport->send(std::move(frame));
        // Should sending have closed the connection, the actions count as not taken.
        return m_state != State::Closed;
    }
    bool sent = true;
    // Too large together, the actions go one by one, so that a single huge one is dropped alone.
    // The result is that of the last, which is deliver's own action when it passed one.
    for (auto& action : actions)
        sent = send(MessageKind::OneWay, WireProtocol::oneWay({ &action, 1 }).get());
    return sent;
}

bool HostConnection::send(MessageKind kind, GVariant* payload)
{
    if (m_state == State::Closed)
        return false;
    std::string frame = WireProtocol::encode(kind, payload);
    if (frame.size() - WireProtocol::headerSize > WireProtocol::maxFrameSize) {
        // The agent would refuse it and lose its place in the stream.
        Log::msgFormat("Bridge: dropped a %@ message of %llu bytes, above the frame limit",
            std::string(WireProtocol::spec(kind).name), static_cast<unsigned long long>(frame.size()));
        return false;
    }
    m_transport->send(std::move(frame));
    return m_state != State::Closed;
}

void HostConnection::handleFrame(std::span<const uint8_t> body)
{
    Message message;
    std::string error;
    if (!WireProtocol::decode(body, message, error)) {
        close("malformed message: " + error);
        return;
    }
    // Nothing but a hello gets past this stage, so the code below can count on a token having been
    // accepted.
    if (m_state == State::AwaitingHello) {
        if (message.kind != MessageKind::Hello) {
            close("first message is not hello");
            return;
        }
        handleHello(message.payload.get());
        return;
    }
    // A hello is accepted once, and the other two kinds travel only from the host to the page.
    if (message.kind == MessageKind::Hello || message.kind == MessageKind::Reply
        || message.kind == MessageKind::OneWay) {
        close("unexpected " + std::string(WireProtocol::spec(message.kind).name) + " message");
        return;
    }
    // Asked for every message after the hello, so log lines and failure reports are held like
    // calls.
    if (m_delegate && m_delegate->admit(*this) == Admission::Hold) {
        if (m_state == State::Closed)
            return;
        // One message is enough to keep: m_held stops the frame loop, so later ones wait in
        // m_reader or, with reading paused, in the socket.
        m_held = true;
        m_heldMessage = std::move(message);
        m_transport->pauseReading();
        return;
    }
    handleMessage(message);
}

void HostConnection::handleMessage(const Message& message)
{
    // Needed although handleFrame checks the state, because resume comes here directly.
    if (m_state != State::Ready)
        return;
    switch (message.kind) {
    case MessageKind::Call:
        handleCall(message.payload.get());
        return;
    case MessageKind::LogLine: {
        const char* line = nullptr;
        // The &s format borrows the text from the payload, which the message keeps alive until
        // this returns.
        g_variant_get(message.payload.get(), "(&s)", &line);
        Log::msg(line);
        return;
    }
    case MessageKind::NativeFailure: {
        const char* name = nullptr;
        const char* reason = nullptr;
        g_variant_get(message.payload.get(), "(&s&s)", &name, &reason);
        if (m_delegate)
            m_delegate->nativeFailureInPage(name, reason);
        return;
    }
    case MessageKind::ScriptFailed: {
        const char* description = nullptr;
        g_variant_get(message.payload.get(), "(&s)", &description);
        if (m_delegate)
            m_delegate->scriptFailedInPage(*this, description);
        return;
    }
    // handleFrame closes the connection on these kinds, so none of them gets here.
    case MessageKind::Hello:
    case MessageKind::Reply:
    case MessageKind::OneWay:
        return;
    }
}

void HostConnection::handleHello(GVariant* payload)
{
    const char* token = nullptr;
    const char* claim = nullptr;
    g_variant_get(payload, "(&s&s)", &token, &claim);
    // The token is judged first; the claim of a hello with a wrong one is not looked at.
    if (!tokensEqual(token, m_token)) {
        close("wrong token");
        return;
    }
    if (!isRandomTokenForm(claim)) {
        close("the hello's claim is not 32 hexadecimal digits");
        return;
    }
    // The claim and the state are in place before the delegate is told, because
    // connectionAuthenticated compares claims and may bind and resume this connection.
    m_claim = claim;
    m_state = State::Ready;
    // Calls may be larger than a hello, so the limit rises once the token has been accepted.
    m_reader.setMaxFrameSize(WireProtocol::maxCallFrameSize);
    if (m_delegate)
        m_delegate->connectionAuthenticated(*this);
}

void HostConnection::handleCall(GVariant* payload)
{
    // Read child by child: parsing a format string costs more than the rest of a small call.
    GRefPtr<GVariant> sequenceVariant = adoptGRef(g_variant_get_child_value(payload, 0));
    GRefPtr<GVariant> methodVariant = adoptGRef(g_variant_get_child_value(payload, 1));
    GRefPtr<GVariant> boxedArguments = adoptGRef(g_variant_get_child_value(payload, 2));
    uint32_t sequence = g_variant_get_uint32(sequenceVariant.get());
    uint16_t methodIndex = g_variant_get_uint16(methodVariant.get());
    GRefPtr<GVariant> arguments = adoptGRef(g_variant_get_variant(boxedArguments.get()));

    // Reading goes on during an ordinary call, so a handler that runs a nested main loop can bring
    // a second call in here.
    if (m_inCall) {
        close("a call arrived while another call of this page was being answered");
        return;
    }
    // Sequences must rise but may skip: after 7, both 8 and 12 pass, while 7 or 6 closes the
    // connection.
    if (sequence <= m_lastSequence) {
        close("call sequence " + std::to_string(sequence) + " does not follow " + std::to_string(m_lastSequence));
        return;
    }
    m_lastSequence = sequence;
    // Checked before MethodTable::row is asked for the index.
    if (methodIndex >= MethodTable::size) {
        close("unknown method id " + std::to_string(methodIndex));
        return;
    }
    auto& row = MethodTable::row(methodIndex);
    // The agent answers these itself: one that reaches the host is forged, and its arguments
    // are not worth reading.
    if (row.answeredBy == AnsweredBy::Agent) {
        close(std::string(row.scriptName) + " is answered in the page agent, not by the host");
        return;
    }
    // decodeArguments relies on this: it reads children by position and type without checking
    // either again.
    if (!g_variant_is_of_type(arguments.get(), WireProtocol::argumentsType(methodIndex))) {
        close(
            "arguments of " + std::string(row.scriptName) + " have type " + g_variant_get_type_string(arguments.get()));
        return;
    }
    std::vector<MethodCall::Argument> decoded;
    // On false, decodeArguments has already closed the connection with its reason.
    if (!decodeArguments(methodIndex, arguments.get(), decoded))
        return;

    auto protect = shared_from_this();
    // What was posted before this call reaches the page before the call's reply.
    static_cast<void>(sendPosted());
    // If that send closed the connection, the handler does not run for a page that is gone.
    if (m_state == State::Closed)
        return;
    // From here deliver and post put their actions into m_pendingActions, so what the handler asks
    // of the page travels with the reply.
    m_inCall = true;
    m_pendingActions.clear();
    Value result;
    LateAnswerRef lateAnswer;
    {
        MethodCall call(methodIndex, std::move(decoded));
        result = m_dispatcher.dispatch(call);
        lateAnswer = call.lateAnswer();
        // A late answer brings its own exception to finishLateCall, so the call's is used only
        // without one.
        if (auto& exception = call.scriptException(); exception && !lateAnswer)
            m_pendingActions.push_back(Action::raiseScriptException(*exception));
        // Callbacks the handler did not keep are released here, inside the reply.
    }
    // When the handler closed the connection, control falls through to sendReply, which ends the
    // call and sends nothing.
    if (lateAnswer && m_state != State::Closed) {
        // Still in the call: what the host asks of the page meanwhile rides in the late reply.
        m_awaitingLateAnswer = true;
        // Kept so that finishLateCall can tell this call's answer from that of an earlier one.
        m_lateSequence = sequence;
        m_lateMethodIndex = methodIndex;
        // The page's next messages wait until finishLateCall resumes reading.
        m_transport->pauseReading();
        // Answered already (inside the handler): the reply goes now, and the frame loop that
        // brought this call reads on.
        m_answeringEarly = true;
        lateAnswer->setReceiver(lateAnswerReceiver(sequence));
        m_answeringEarly = false;
        return;
    }
    sendReply(sequence, methodIndex, result);
}

void HostConnection::sendReply(uint32_t sequence, size_t methodIndex, const Value& result)
{
    // The call ends here even when the connection is closed; actions delivered from now on no
    // longer wait for a reply.
    m_inCall = false;
    if (m_state == State::Closed)
        return;
    auto& row = MethodTable::row(methodIndex);
    auto actions = std::move(m_pendingActions);
    m_pendingActions.clear();
    std::string frame = WireProtocol::encode(MessageKind::Reply, WireProtocol::reply(sequence, result, actions).get());
    if (frame.size() - WireProtocol::headerSize > WireProtocol::maxFrameSize) {
        // The page waits for this reply: it gets an exception instead, and its functions are
        // still released.
        Log::msgFormat("Bridge: the answer of %@ is larger than a frame may be", std::string(row.scriptName));
        // Scripts and callback calls queued for this reply are lost with the result. Two scripts
        // and one release, for example, leave the release, followed by the exception and an empty
        // Value.
        std::erase_if(actions, [](auto& action) { return action.kind != ActionKind::ReleaseCallback; });
        actions.push_back(Action::raiseScriptException(
            "__pdNative." + std::string(row.scriptName) + ": the answer is too large to deliver"));
        frame = WireProtocol::encode(MessageKind::Reply, WireProtocol::reply(sequence, Value(), actions).get());
    }
    m_transport->send(std::move(frame));
}

namespace {

// An answer on its way from a worker to the connection's loop. The source owns it and frees it
// through destroyPostedLateAnswer, whether or not it was delivered.
struct PostedLateAnswer {
    LateAnswer::Receiver receiver;
    Value result;
    std::optional<std::string> scriptException;
};

gboolean deliverPostedLateAnswer(gpointer data) noexcept
{
    auto* posted = static_cast<PostedLateAnswer*>(data);
    atBoundary("Answering a page call", [&] { posted->receiver(std::move(posted->result), posted->scriptException); });
    return G_SOURCE_REMOVE;
}

void destroyPostedLateAnswer(gpointer data) noexcept
{
    delete static_cast<PostedLateAnswer*>(data);
}

} // namespace

LateAnswer::Receiver HostConnection::lateAnswerReceiver(uint32_t sequence)
{
    // Weak, because whoever is to answer may keep the receiver long after the connection has gone.
    std::weak_ptr<HostConnection> weak = weak_from_this();
    std::thread::id thread = m_thread;
    // Looked up now, on the thread handling the call; inside the receiver the same question could
    // name a worker's context.
    GRefPtr<GMainContext> context(
        g_main_context_get_thread_default() ? g_main_context_get_thread_default() : g_main_context_default());
    return [weak, thread, context, sequence](Value result, std::optional<std::string> scriptException) {
        if (std::this_thread::get_id() != thread) {
            // Answered on a worker: the reply goes out on the connection's own loop.
            auto finish = [weak, sequence](const Value& result, const std::optional<std::string>& scriptException) {
                if (auto connection = weak.lock())
                    connection->finishLateCall(sequence, result, scriptException);
            };
            // Always through a source: invoking directly would run it here when nobody owns the loop.
            GRefPtr<GSource> source = adoptGRef(g_idle_source_new());
            // Idle sources start at a lower priority; this one puts the answer level with ordinary
            // events, so that idle work does not hold it back.
            g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
            g_source_set_callback(source.get(), deliverPostedLateAnswer,
                new PostedLateAnswer { std::move(finish), std::move(result), std::move(scriptException) },
                destroyPostedLateAnswer);
            g_source_attach(source.get(), context.get());
            return;
        }
        if (auto connection = weak.lock())
            connection->finishLateCall(sequence, result, scriptException);
    };
}

void HostConnection::finishLateCall(
    uint32_t sequence, const Value& result, const std::optional<std::string>& scriptException)
{
    // A connection closed meanwhile (or its page replaced) takes no answer.
    if (m_state == State::Closed || !m_awaitingLateAnswer || sequence != m_lateSequence)
        return;
    auto protect = shared_from_this();
    m_awaitingLateAnswer = false;
    // m_inCall is still set, so the exception joins whatever the host queued during the wait,
    // behind it in order.
    if (scriptException)
        m_pendingActions.push_back(Action::raiseScriptException(*scriptException));
    sendReply(sequence, m_lateMethodIndex, result);
    if (m_state == State::Closed)
        return;
    m_transport->resumeReading();
    // Answered inside handleCall, the loop that brought the call is still on the stack and reads
    // on by itself; another one here would nest deeper with each such call.
    if (!m_answeringEarly)
        handleBufferedFrames();
}

bool HostConnection::decodeArguments(
    size_t methodIndex, GVariant* arguments, std::vector<MethodCall::Argument>& decoded)
{
    auto kinds = MethodTable::row(methodIndex).parameters();
    decoded.reserve(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        GRefPtr<GVariant> argument = adoptGRef(g_variant_get_child_value(arguments, i));
        switch (kinds[i]) {
        case ParameterKind::String: {
            GRefPtr<GVariant> inner = adoptGRef(g_variant_get_maybe(argument.get()));
            // An absent string becomes MissingString rather than empty text, so the two stay
            // distinct for the handler.
            if (inner)
                decoded.emplace_back(textFromTextVariant(inner.get()));
            else
                decoded.emplace_back(MethodCall::MissingString());
            break;
        }
        case ParameterKind::Number:
            decoded.emplace_back(g_variant_get_double(argument.get()));
            break;
        case ParameterKind::Boolean:
            // gboolean is an int, so the cast is what makes this a boolean argument.
            decoded.emplace_back(static_cast<bool>(g_variant_get_boolean(argument.get())));
            break;
        case ParameterKind::Object: {
            GRefPtr<GVariant> inner = adoptGRef(g_variant_get_variant(argument.get()));
            std::string error;
            auto value = valueFromVariant(inner.get(), error);
            // The type check in handleCall sees only that there is a boxed variant; what is inside
            // may still be no value. The message counts from one, so i = 0 is reported as argument
            // 1.
            if (!value) {
                close("argument " + std::to_string(i + 1) + " is not a value: " + error);
                return false;
            }
            decoded.emplace_back(std::move(*value));
            break;
        }
        case ParameterKind::StringArray: {
            GRefPtr<GVariant> inner = adoptGRef(g_variant_get_maybe(argument.get()));
            if (!inner) {
                // An absent array is an empty optional, while an array without elements is an
                // optional that holds an empty vector.
                decoded.emplace_back(std::optional<std::vector<std::string>>());
                break;
            }
            std::vector<std::string> strings;
            size_t count = g_variant_n_children(inner.get());
            strings.reserve(count);
            for (size_t j = 0; j < count; ++j) {
                GRefPtr<GVariant> element = adoptGRef(g_variant_get_child_value(inner.get(), j));
                strings.push_back(textFromTextVariant(element.get()));
            }
            decoded.emplace_back(std::optional<std::vector<std::string>>(std::move(strings)));
            break;
        }
        case ParameterKind::Function: {
            uint32_t callbackId = g_variant_get_uint32(argument.get());
            // A function the page did not pass becomes a null callback.
            if (callbackId == WireProtocol::noCallback) {
                decoded.emplace_back(ScriptCallbackRef());
                break;
            }
            // The agent numbers its functions upwards; an old id is one already known or released.
            if (callbackId <= m_lastCallbackId) {
                close("callback id " + std::to_string(callbackId) + " is not new");
                // Callbacks decoded before the failure are destroyed with the list; their releases
                // meet a closed connection, where post drops them.
                return false;
            }
            m_lastCallbackId = callbackId;
            // Made on this thread, which the callback records as the one where it may post
            // directly.
            decoded.emplace_back(
                ScriptCallbackRef(std::make_shared<ConnectionScriptCallback>(weak_from_this(), callbackId)));
            break;
        }
        }
    }
    return true;
}
