/*
 * Builds and reads what the two processes exchange. A sender makes a payload with one of the
 * builders, such as call() or reply(), and encode() wraps it with its message name into a
 * length-prefixed frame; decode() takes the frame body, finds the name in the message table and
 * checks the payload's type and form before handing it out. Replies and one-way messages carry a
 * list of actions, written by actionVariant() and read back by actionsFromVariant(). The type
 * strings in the tables must match what the builders produce. The page claim travels outside the
 * frames.
 */
#include "wire/WireProtocol.h"

#include "util/JSONText.h"
#include "wire/RandomToken.h"
#include "wire/ValueVariant.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

// Marks a callback argument that travels as JSON text.
constexpr guint8 s_jsonArgumentTag = 'J';

// spec() uses the kind's number as the index here, so the rows must stand in the order of
// MessageKind. Incoming frames are matched by name instead, and their payload type must equal the
// third column exactly.
constexpr std::array<MessageSpec, 7> s_messages { {
    { MessageKind::Hello, "hello", "(ss)" },
    { MessageKind::Call, "call", "(uqv)" },
    { MessageKind::Reply, "reply", "(uva(sv))" },
    { MessageKind::OneWay, "oneway", "(a(sv))" },
    { MessageKind::LogLine, "log", "(s)" },
    { MessageKind::NativeFailure, "failure", "(ss)" },
    { MessageKind::ScriptFailed, "scriptfailed", "(s)" },
} };

// Not a frame: it travels from the web process to the view through WebKit's own channel.
struct ViewMessageSpec {
    const char* name;
    const char* type;
};
constexpr ViewMessageSpec s_pageClaim { "px-page-claim", "s" };

// actionVariant() takes the name by the kind's number, so the order has to follow ActionKind. The
// type is what its cases build and what actionsFromVariant() demands before it unpacks a payload.
constexpr std::array<ActionSpec, 6> s_actions { {
    { ActionKind::RunScript, "run", "(ss)" },
    { ActionKind::InvokeCallback, "invoke", "(uavs)" },
    { ActionKind::ReleaseCallback, "release", "(u)" },
    { ActionKind::RaiseScriptException, "raise", "(s)" },
    { ActionKind::CallPageFunction, "call", "(ss)" },
    { ActionKind::InvokePageFunction, "apply", "(saasbs)" },
} };

// GLib forgets what it has worked out about a container type once the last value of that
// type is gone, and works it out again (allocating, hashing, locking) for the next one: for
// the bridge's own types, several times on every call. One empty value of each, kept for the
// life of the process, keeps that knowledge at hand.
void keepTypeInformation()
{
    // Runs on the first encode() or decode() of the process. argumentsType() is called inside and
    // has its own once flag; it must not call back into this function, or the first use would wait
    // on itself.
    static std::once_flag once;
    std::call_once(once, [] {
        auto keep = [](const GVariantType* type) {
            g_variant_ref_sink(g_variant_new_from_data(type, nullptr, 0, FALSE, nullptr, nullptr));
        };
        keep(G_VARIANT_TYPE("(sv)"));
        keep(G_VARIANT_TYPE("a(sv)"));
        keep(G_VARIANT_TYPE("av"));
        for (auto& message : s_messages)
            keep(G_VARIANT_TYPE(message.type));
        for (auto& action : s_actions)
            keep(G_VARIANT_TYPE(action.type));
        for (size_t i = 0; i < MethodTable::size; ++i)
            keep(WireProtocol::argumentsType(i));
    });
}

// The entry of a message or action table with that name, or none.
template <typename Spec, size_t count>
const Spec* specNamed(const std::array<Spec, count>& specs, std::string_view name)
{
    for (auto& candidate : specs) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

// One piece of a method's argument tuple: parameters String, Function and Boolean together give
// "(masub)". The "m" lets a missing value differ from an empty one, and text goes as pieces so
// that a NUL survives. An Object is boxed because its type is known per value, not per method.
const char* kindTypeString(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::String:
        return "mas";
    case ParameterKind::Number:
        return "d";
    case ParameterKind::Boolean:
        return "b";
    case ParameterKind::Object:
        return "v";
    case ParameterKind::StringArray:
        return "maas";
    case ParameterKind::Function:
        return "u";
    }
    return "v";
}

// Returns a floating "(sv)" pair for one action. In the format strings "@" inserts a ready-made
// variant and takes over its floating reference, so the pieces built inline are not released here.
GVariant* actionVariant(const Action& action)
{
    GVariant* payload = nullptr;
    switch (action.kind) {
    case ActionKind::RunScript:
    case ActionKind::CallPageFunction:
        payload = g_variant_new("(@s@s)", newStringVariant(action.text), newStringVariant(action.description));
        break;
    case ActionKind::InvokeCallback: {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        for (size_t i = 0; i < action.arguments.size(); ++i) {
            const Value& argument = action.arguments[i];
            // Large trees (a server's answer) cost far less as JSON text, which the page's
            // engine parses natively, than as nested variants converted node by node.
            std::optional<std::string> written;
            const std::string* json = nullptr;
            // JSON text that came with the action wins over the value at the same index.
            // argumentJSON may be shorter than arguments, and an empty entry means there is no
            // text.
            if (i < action.argumentJSON.size() && !action.argumentJSON[i].empty())
                json = &action.argumentJSON[i];
            else if (argument.isArray() || argument.isDictionary()) {
                written = jsonTextFromValue(argument);
                json = written ? &*written : nullptr;
            }
            // variantFromValue() never yields "(ys)", so the reader can tell JSON text from a
            // value by its type alone. An array or dictionary that gave no JSON text falls back to
            // nested variants.
            GRefPtr<GVariant> boxed = json
                ? GRefPtr<GVariant>(g_variant_new("(y@s)", s_jsonArgumentTag, newStringVariant(*json)))
                : variantFromValue(argument);
            g_variant_builder_add_value(&builder, g_variant_new_variant(boxed.get()));
        }
        payload = g_variant_new(
            "(u@av@s)", action.callbackId, g_variant_builder_end(&builder), newStringVariant(action.description));
        break;
    }
    case ActionKind::ReleaseCallback:
        payload = g_variant_new("(u)", action.callbackId);
        break;
    case ActionKind::RaiseScriptException:
        payload = g_variant_new("(@s)", newStringVariant(action.text));
        break;
    case ActionKind::InvokePageFunction: {
        auto& invocation = action.invocation;
        GVariantBuilder arguments;
        // Arguments go as pieces so a NUL inside one arrives intact; the function path and
        // description are plain strings, where a NUL would become U+FFFD.
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("aas"));
        for (auto& argument : invocation.arguments)
            g_variant_builder_add_value(&arguments, newTextVariant(argument));
        payload = g_variant_new("(@s@aasb@s)", newStringVariant(invocation.function), g_variant_builder_end(&arguments),
            invocation.form == PageInvocation::Form::Statement, newStringVariant(invocation.description));
        break;
    }
    }
    // The name is handed over as a C string, which works because the table's names are literals
    // with a NUL behind them.
    auto& spec = s_actions[static_cast<size_t>(action.kind)];
    return g_variant_new("(@sv)", g_variant_new_string(spec.name.data()), payload);
}

} // namespace

Action Action::runScript(std::string code, std::string description)
{
    // The braces fill Action by position: kind, text, description, callback id, arguments.
    // Reordering its fields would break these factories.
    return { ActionKind::RunScript, std::move(code), std::move(description), 0, {}, {} };
}

Action Action::callPageFunction(std::string expression, std::string description)
{
    return { ActionKind::CallPageFunction, std::move(expression), std::move(description), 0, {}, {} };
}

Action Action::invokePageFunction(PageInvocation invocation)
{
    Action action;
    action.kind = ActionKind::InvokePageFunction;
    // Copied before the move below, which leaves the strings of invocation unspecified.
    action.description = invocation.description;
    action.invocation = std::move(invocation);
    return action;
}

Action Action::invokeCallback(uint32_t callbackId, Value::Array arguments, std::string description)
{
    // No JSON text is attached, so actionVariant() writes it for array and dictionary arguments
    // when the action is sent.
    return { ActionKind::InvokeCallback, {}, std::move(description), callbackId, std::move(arguments), {} };
}

Action Action::releaseCallback(uint32_t callbackId)
{
    return { ActionKind::ReleaseCallback, {}, {}, callbackId, {}, {} };
}

Action Action::raiseScriptException(std::string message)
{
    return { ActionKind::RaiseScriptException, std::move(message), {}, 0, {}, {} };
}

std::span<const MessageSpec> WireProtocol::messages()
{
    return s_messages;
}

std::span<const ActionSpec> WireProtocol::actions()
{
    return s_actions;
}

const MessageSpec& WireProtocol::spec(MessageKind kind)
{
    return s_messages[static_cast<size_t>(kind)];
}

// Reads the payload without taking it over. It must have the type the table gives for kind: its
// own type string is written, and decode() refuses one that differs.
std::string WireProtocol::encode(MessageKind kind, GVariant* payload)
{
    keepTypeInformation();
    // The frame body is the "(sv)" of the message's name and its payload, written here around
    // the payload's own serialised bytes: building the tuple and its variant as values would
    // cost a type string, four values and a second copy of the payload on every call. The
    // layout is GVariant's: the name and its NUL; zeros up to 8-byte alignment; the payload, a
    // NUL and its type string; then the end of the name as the one framing offset, sized for
    // the whole.
    std::string_view name = spec(kind).name;
    std::string_view type = g_variant_get_type_string(payload);
    size_t payloadSize = g_variant_get_size(payload);
    size_t nameEnd = name.size() + 1;
    // Rounds up to a multiple of 8, the alignment a variant needs: for "hello" nameEnd is 6 and
    // the payload starts at 8, for "scriptfailed" they are 13 and 16.
    size_t payloadStart = (nameEnd + 7) & ~size_t { 7 };
    size_t unframed = payloadStart + payloadSize + 1 + type.size();
    // The offset's own width counts towards the size that decides it: 254 bytes plus 1 is 255 and
    // takes one byte, but 255 plus 1 is 256, so that frame takes two and comes to 257.
    size_t offsetSize = unframed + 1 <= 0xff ? 1 : unframed + 2 <= 0xffff ? 2 : 4;
    size_t size = unframed + offsetSize;
    // Filled with zeros, so the NUL after the name, the padding and the NUL before the type string
    // need no writing.
    std::string frame(headerSize + size, '\0');
    auto* out = reinterpret_cast<uint8_t*>(frame.data());
    for (size_t i = 0; i < headerSize; ++i)
        out[i] = static_cast<uint8_t>((size >> (8 * i)) & 0xff);
    uint8_t* body = out + headerSize;
    memcpy(body, name.data(), name.size());
    if (payloadSize)
        memcpy(body + payloadStart, g_variant_get_data(payload), payloadSize);
    memcpy(body + payloadStart + payloadSize + 1, type.data(), type.size());
    for (size_t i = 0; i < offsetSize; ++i)
        body[unframed + i] = static_cast<uint8_t>((nameEnd >> (8 * i)) & 0xff);
    return frame;
}

// Expects the body without its header. message is filled in at the very end, so a failed call
// leaves it as it was; error says what was wrong.
bool WireProtocol::decode(std::span<const uint8_t> body, Message& message, std::string& error)
{
    keepTypeInformation();
    if (body.empty() || body.size() > maxFrameSize) {
        error = "frame size out of range";
        return false;
    }
    // The "(sv)" is read by hand (its layout is the one encode() writes) rather than as a value
    // with its children: that costs five values and a second walk over the payload on every
    // call. Only the payload becomes a value, and its normal form is checked as a whole.
    auto notNormal = [&] {
        error = "frame is not a GVariant in normal form";
        return false;
    };
    size_t size = body.size();
    size_t offsetSize = size <= 0xff ? 1 : size <= 0xffff ? 2 : 4;
    if (size <= offsetSize)
        return notNormal();
    size_t variantEnd = size - offsetSize;
    size_t nameEnd = 0;
    for (size_t i = 0; i < offsetSize; ++i)
        nameEnd |= static_cast<size_t>(body[variantEnd + i]) << (8 * i);
    // nameEnd counts the name's closing NUL, so it is at least 1 and the byte before it must be 0.
    // The first two tests keep that read inside the body.
    if (!nameEnd || nameEnd > variantEnd || body[nameEnd - 1])
        return notNormal();
    std::string_view name(reinterpret_cast<const char*>(body.data()), nameEnd - 1);
    if (name.find('\0') != std::string_view::npos
        || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return notNormal();
    size_t payloadStart = (nameEnd + 7) & ~size_t { 7 };
    // The rounding can step past the end, for example from nameEnd 9 to 16 with variantEnd 12;
    // without this the padding loop and the view below would leave the body.
    if (payloadStart > variantEnd)
        return notNormal();
    for (size_t i = nameEnd; i < payloadStart; ++i) {
        if (body[i])
            return notNormal();
    }
    // The variant: the payload, a NUL and the payload's type string.
    std::string_view variant(reinterpret_cast<const char*>(body.data()) + payloadStart, variantEnd - payloadStart);
    // The payload may contain NULs but a type string cannot, so the last NUL is the separator.
    size_t separator = variant.rfind('\0');
    if (separator == std::string_view::npos)
        return notNormal();
    std::string_view type = variant.substr(separator + 1);
    const char* typeEnd = nullptr;
    if (type.empty() || !g_variant_type_string_scan(type.data(), type.data() + type.size(), &typeEnd)
        || typeEnd != type.data() + type.size())
        return notNormal();
    const MessageSpec* found = specNamed(s_messages, name);
    if (!found) {
        error = "unknown message \"" + std::string(name) + "\"";
        return false;
    }
    // An exact text match also rules out wildcard types such as "*", which the scan accepts.
    if (type != found->type) {
        error = "message \"" + std::string(name) + "\" has payload type " + std::string(type) + ", expected "
            + found->type;
        return false;
    }
    // Copies the payload, so the message stays valid after the caller's buffer is gone. separator
    // is the payload's length.
    GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new(variant.data(), separator));
    // FALSE marks the bytes as unchecked; with TRUE the normal form test would pass at once
    // without looking at them.
    GRefPtr<GVariant> payload(g_variant_new_from_bytes(G_VARIANT_TYPE(found->type), bytes.get(), FALSE));
    if (!g_variant_is_normal_form(payload.get()))
        return notNormal();
    message.kind = found->kind;
    message.payload = std::move(payload);
    return true;
}

// Builds the tuple types of all methods on first use and keeps them until the process ends, so
// callers must not free the result. An index outside the table throws std::out_of_range.
const GVariantType* WireProtocol::argumentsType(size_t methodIndex)
{
    static std::once_flag once;
    static std::array<GVariantType*, MethodTable::size> types;
    std::call_once(once, [] {
        for (size_t i = 0; i < MethodTable::size; ++i) {
            std::string type = "(";
            for (auto kind : MethodTable::row(i).parameters())
                type += kindTypeString(kind);
            type += ")";
            types[i] = g_variant_type_new(type.c_str());
        }
    });
    return types.at(methodIndex);
}

GRefPtr<GVariant> WireProtocol::actionsVariant(std::span<const Action> actions)
{
    // Most replies carry no action.
    if (actions.empty())
        return GRefPtr<GVariant>(g_variant_new_array(G_VARIANT_TYPE("(sv)"), nullptr, 0));
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sv)"));
    for (auto& action : actions)
        g_variant_builder_add_value(&builder, actionVariant(action));
    return GRefPtr<GVariant>(g_variant_builder_end(&builder));
}

// Appends to actions and keeps their order. It stops at the first bad entry and leaves the ones
// before it in the vector, so the list counts when the result is true.
bool WireProtocol::actionsFromVariant(GVariant* variant, std::vector<Action>& actions, std::string& error)
{
    if (!g_variant_is_of_type(variant, G_VARIANT_TYPE("a(sv)"))) {
        error = "actions are not a(sv)";
        return false;
    }
    size_t count = g_variant_n_children(variant);
    actions.reserve(actions.size() + count);
    for (size_t i = 0; i < count; ++i) {
        GRefPtr<GVariant> entry = adoptGRef(g_variant_get_child_value(variant, i));
        GRefPtr<GVariant> nameVariant = adoptGRef(g_variant_get_child_value(entry.get(), 0));
        GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(entry.get(), 1));
        GRefPtr<GVariant> payload = adoptGRef(g_variant_get_variant(boxed.get()));
        std::string_view name = g_variant_get_string(nameVariant.get(), nullptr);
        const ActionSpec* found = specNamed(s_actions, name);
        if (!found) {
            error = "unknown action \"" + std::string(name) + "\"";
            return false;
        }
        // Has to come before the switch: g_variant_get() and the child reads below assume this
        // exact shape.
        if (!g_variant_is_of_type(payload.get(), G_VARIANT_TYPE(found->type))) {
            error = "action \"" + std::string(name) + "\" has payload type " + g_variant_get_type_string(payload.get());
            return false;
        }
        Action action;
        action.kind = found->kind;
        switch (found->kind) {
        case ActionKind::RunScript:
        case ActionKind::CallPageFunction: {
            const char* code = nullptr;
            const char* description = nullptr;
            // "&s" lends text that lives in payload; the assignments copy it before payload goes
            // away.
            g_variant_get(payload.get(), "(&s&s)", &code, &description);
            action.text = code;
            action.description = description;
            break;
        }
        case ActionKind::InvokeCallback: {
            GRefPtr<GVariant> id = adoptGRef(g_variant_get_child_value(payload.get(), 0));
            GRefPtr<GVariant> arguments = adoptGRef(g_variant_get_child_value(payload.get(), 1));
            GRefPtr<GVariant> description = adoptGRef(g_variant_get_child_value(payload.get(), 2));
            action.callbackId = g_variant_get_uint32(id.get());
            action.description = g_variant_get_string(description.get(), nullptr);
            size_t argumentCount = g_variant_n_children(arguments.get());
            action.arguments.reserve(argumentCount);
            // One slot for each argument, empty unless the argument came as JSON, so both lists
            // share their indexes.
            action.argumentJSON.resize(argumentCount);
            for (size_t j = 0; j < argumentCount; ++j) {
                GRefPtr<GVariant> argumentBox = adoptGRef(g_variant_get_child_value(arguments.get(), j));
                GRefPtr<GVariant> argument = adoptGRef(g_variant_get_variant(argumentBox.get()));
                if (g_variant_is_of_type(argument.get(), G_VARIANT_TYPE("(ys)"))) {
                    guint8 tag = 0;
                    const char* json = nullptr;
                    g_variant_get(argument.get(), "(y&s)", &tag, &json);
                    // Empty JSON is refused because an empty slot in argumentJSON means that the
                    // value in arguments counts.
                    if (tag != s_jsonArgumentTag || !*json) {
                        error = "callback argument is not a value";
                        return false;
                    }
                    action.arguments.emplace_back();
                    action.argumentJSON[j] = json;
                    continue;
                }
                auto value = valueFromVariant(argument.get());
                if (!value) {
                    error = "callback argument is not a value";
                    return false;
                }
                action.arguments.push_back(std::move(*value));
            }
            break;
        }
        case ActionKind::ReleaseCallback:
            g_variant_get(payload.get(), "(u)", &action.callbackId);
            break;
        case ActionKind::RaiseScriptException: {
            const char* message = nullptr;
            g_variant_get(payload.get(), "(&s)", &message);
            action.text = message;
            break;
        }
        case ActionKind::InvokePageFunction: {
            const char* function = nullptr;
            gboolean statement = FALSE;
            const char* description = nullptr;
            // The null skips the argument array, which is read as child 1 below.
            g_variant_get(payload.get(), "(&s@aasb&s)", &function, nullptr, &statement, &description);
            auto& invocation = action.invocation;
            invocation.function = function;
            GRefPtr<GVariant> arguments = adoptGRef(g_variant_get_child_value(payload.get(), 1));
            size_t argumentCount = g_variant_n_children(arguments.get());
            invocation.arguments.reserve(argumentCount);
            for (size_t j = 0; j < argumentCount; ++j) {
                GRefPtr<GVariant> argument = adoptGRef(g_variant_get_child_value(arguments.get(), j));
                invocation.arguments.push_back(textFromTextVariant(argument.get()));
            }
            invocation.form = statement ? PageInvocation::Form::Statement : PageInvocation::Form::Expression;
            invocation.description = description;
            action.description = description;
            break;
        }
        }
        actions.push_back(std::move(action));
    }
    return true;
}

GVariant* WireProtocol::stringArgument(std::optional<std::string_view> text)
{
    // None becomes an empty maybe, while empty text becomes a maybe with one empty piece, so the
    // two stay apart on the other side.
    return g_variant_new_maybe(G_VARIANT_TYPE_STRING_ARRAY, text ? newTextVariant(*text) : nullptr);
}

GRefPtr<GVariant> WireProtocol::hello(std::string_view token, std::string_view claim)
{
    return GRefPtr<GVariant>(g_variant_new("(@s@s)", newStringVariant(token), newStringVariant(claim)));
}

// arguments is boxed, and taken over when floating. The payload type "(uqv)" says nothing about
// what is in the box, so decode() does not compare it with argumentsType().
GRefPtr<GVariant> WireProtocol::call(uint32_t sequence, uint16_t methodIndex, GVariant* arguments)
{
    GVariant* children[3]
        = { g_variant_new_uint32(sequence), g_variant_new_uint16(methodIndex), g_variant_new_variant(arguments) };
    return GRefPtr<GVariant>(g_variant_new_tuple(children, 3));
}

GRefPtr<GVariant> WireProtocol::reply(uint32_t sequence, const Value& result, std::span<const Action> actions)
{
    // Held in a variable so the list lives until the tuple has taken its own reference; the
    // result's temporary is covered by the box made in the same expression.
    auto actionList = actionsVariant(actions);
    GVariant* children[3]
        = { g_variant_new_uint32(sequence), g_variant_new_variant(variantFromValue(result).get()), actionList.get() };
    return GRefPtr<GVariant>(g_variant_new_tuple(children, 3));
}

GRefPtr<GVariant> WireProtocol::oneWay(std::span<const Action> actions)
{
    return GRefPtr<GVariant>(g_variant_new("(@a(sv))", actionsVariant(actions).get()));
}

GRefPtr<GVariant> WireProtocol::logLine(std::string_view line)
{
    return GRefPtr<GVariant>(g_variant_new("(@s)", newStringVariant(line)));
}

GRefPtr<GVariant> WireProtocol::nativeFailure(std::string_view name, std::string_view reason)
{
    return GRefPtr<GVariant>(g_variant_new("(@s@s)", newStringVariant(name), newStringVariant(reason)));
}

GRefPtr<GVariant> WireProtocol::scriptFailed(std::string_view description)
{
    return GRefPtr<GVariant>(g_variant_new("(@s)", newStringVariant(description)));
}

const char* WireProtocol::pageClaimMessageName()
{
    return s_pageClaim.name;
}

GRefPtr<GVariant> WireProtocol::pageClaim(std::string_view claim)
{
    return GRefPtr<GVariant>(newStringVariant(claim));
}

// Gives the claim when the name, the type and the random token form all fit, and none otherwise.
// The null test must precede the type test, which needs a variant.
std::optional<std::string> WireProtocol::claimFromPageMessage(std::string_view name, GVariant* parameters)
{
    if (name != s_pageClaim.name || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(s_pageClaim.type)))
        return std::nullopt;
    std::string claim = g_variant_get_string(parameters, nullptr);
    if (!isRandomTokenForm(claim))
        return std::nullopt;
    return claim;
}
