#pragma once

#include "util/GRefPtr.h"
#include "util/Value.h"
#include "wire/MethodTable.h"
#include "wire/PageInvocation.h"

#include <cstdint>
#include <glib.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The messages between the host and the page agent. A frame is a 4-byte little-endian length
// and then a serialised GVariant "(sv)": the message name and its payload. Every message is
// declared once below with its payload type; a reader checks the frame (size, normal form,
// the name, the payload's type) before anything uses it.

enum class MessageKind : uint8_t {
    Hello, // agent → host, first: (s token, s claim): the claim names its web process (see pageClaim)
    Call, // agent → host: (u sequence, q method index, v argument tuple of the row's kinds)
    Reply, // host → agent: (u sequence, v result Value, a(sv) actions)
    OneWay, // host → agent: (a(sv) actions)
    LogLine, // agent → host: (s line) for the host's log
    NativeFailure, // agent → host: (s name, s reason) of a native failure raised in the agent
    ScriptFailed, // agent → host: (s description) of a host script that threw in the page (its
                  // exception went to the page's handler)
};

enum class ActionKind : uint8_t {
    RunScript, // (s code, s description): run in the main frame with the page's error capture
    InvokeCallback, // (u callback id, av arguments, s description); a container argument may
                    // travel as JSON text, boxed as (ys) with 'J', which the page parses natively
    ReleaseCallback, // (u callback id)
    RaiseScriptException, // (s message): thrown into the page by the call being answered
    CallPageFunction, // (s expression, s description): the expression's value in the main frame,
                      // called through the page's forwarder with no arguments
    InvokePageFunction, // (s function, aas arguments, b statement, s description): one of the page's
                        // functions called with these texts (each in pieces, see newTextVariant), in
                        // the main frame with the page's error capture
};

struct MessageSpec {
    MessageKind kind;
    std::string_view name;
    const char* type;
};

struct ActionSpec {
    ActionKind kind;
    std::string_view name;
    const char* type;
};

// One thing the host asks of the page, in order.
struct Action {
    ActionKind kind { ActionKind::RunScript };
    std::string text; // code, an expression, or the exception's message
    std::string description;
    uint32_t callbackId { 0 };
    Value::Array arguments;
    // For each argument, its JSON text when it travels in that form (else empty). Sent as it
    // is when set; when received, filled for arguments that came as JSON.
    std::vector<std::string> argumentJSON;
    PageInvocation invocation; // of InvokePageFunction

    static Action runScript(std::string code, std::string description);
    static Action invokeCallback(uint32_t callbackId, Value::Array arguments, std::string description);
    static Action releaseCallback(uint32_t callbackId);
    static Action raiseScriptException(std::string message);
    static Action callPageFunction(std::string expression, std::string description);
    static Action invokePageFunction(PageInvocation);
};

// A checked message: its kind and its payload, whose type matches the declaration.
struct Message {
    MessageKind kind { MessageKind::Hello };
    GRefPtr<GVariant> payload;
};

class WireProtocol {
public:
    static constexpr size_t headerSize = 4;
    // Large enough for a few-megabyte server response travelling as a callback argument.
    static constexpr size_t maxFrameSize = 64 * 1024 * 1024;
    // What the agent sends the host (calls, log lines) is far smaller; the largest call
    // arguments are an avatar as Base64 and a saved transcript, a few megabytes at most.
    static constexpr size_t maxCallFrameSize = 8 * 1024 * 1024;
    // A connection's first frame is its hello: two 32-digit texts and the framing.
    static constexpr size_t maxHelloFrameSize = 256;
    static constexpr uint32_t noCallback = 0;

    static std::span<const MessageSpec> messages();
    static std::span<const ActionSpec> actions();
    static const MessageSpec& spec(MessageKind);

    // A whole frame (header included) ready to write.
    static std::string encode(MessageKind, GVariant* payload);

    // The body of one frame (without its header). False with a reason for anything malformed.
    static bool decode(std::span<const uint8_t> body, Message& message, std::string& error);

    // The argument tuple type of a method row, e.g. "(masd)" for (string, number). A string
    // argument travels as text in pieces (see newTextVariant), so it keeps its NULs.
    static const GVariantType* argumentsType(size_t methodIndex);
    static GRefPtr<GVariant> actionsVariant(std::span<const Action>);
    static bool actionsFromVariant(GVariant* actions, std::vector<Action>&, std::string& error);

    // A string argument of a call: the text in pieces (see newTextVariant), or nothing.
    static GVariant* stringArgument(std::optional<std::string_view> text);

    // Payload builders.
    static GRefPtr<GVariant> hello(std::string_view token, std::string_view claim);
    static GRefPtr<GVariant> call(uint32_t sequence, uint16_t methodIndex, GVariant* arguments);
    static GRefPtr<GVariant> reply(uint32_t sequence, const Value& result, std::span<const Action>);
    static GRefPtr<GVariant> oneWay(std::span<const Action>);
    static GRefPtr<GVariant> logLine(std::string_view line);
    static GRefPtr<GVariant> nativeFailure(std::string_view name, std::string_view reason);
    static GRefPtr<GVariant> scriptFailed(std::string_view description);

    // The agent's claim again, sent to the host's view through WebKit rather than the socket:
    // only the web process that shows the view's page can reach the view that way, so the
    // connection that presented the same claim is the page's.
    static const char* pageClaimMessageName();
    static GRefPtr<GVariant> pageClaim(std::string_view claim);
    // The claim such a message carries; none when its name, type or claim is not right.
    static std::optional<std::string> claimFromPageMessage(std::string_view name, GVariant* parameters);
};
