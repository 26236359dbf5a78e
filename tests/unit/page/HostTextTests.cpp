// Text from the host reaches the page whole: as a callback argument and inside a command,
// through the wire and into a script context.
#include "page/engine/PXJSUtil.h"
#include "page/engine/ValueJSC.h"
#include "util/ScriptLiteral.h"
#include "wire/WireProtocol.h"

#include <gtest/gtest.h>

namespace {

// The actions as the agent receives them: one frame, written and read back.
std::vector<Action> throughTheWire(std::vector<Action> actions)
{
    std::string frame = WireProtocol::encode(MessageKind::OneWay, WireProtocol::oneWay(actions).get());
    // The decoder takes the body alone, so the header is skipped. The span points into the frame,
    // which must stay alive until decoding is done.
    std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(frame.data()) + WireProtocol::headerSize,
        frame.size() - WireProtocol::headerSize);
    Message message;
    std::string error;
    std::vector<Action> received;
    EXPECT_TRUE(WireProtocol::decode(body, message, error)) << error;
    // The failure is already recorded above; the empty list then stops the caller at its size
    // check.
    if (!message.payload)
        return received;
    // The list of actions is the first child of the payload. GLib returns a new reference to it,
    // so it is adopted and not counted twice.
    GRefPtr<GVariant> list = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
    EXPECT_TRUE(WireProtocol::actionsFromVariant(list.get(), received, error)) << error;
    return received;
}

// The predicate is a script expression that must come out as the boolean true.
struct HostText {
    const char* name;
    std::string text;
    const char* predicate; // about the page's string `v`
};

std::vector<HostText> hostTexts()
{
    // Texts with a NUL are given a length or a count, as a plain literal would end at the NUL.
    // "a\xFF" is split from "b" because the hex escape would otherwise take the b as a digit. The
    // surrogate's three bytes are not valid UTF-8 and become three characters; with the NUL at
    // index 3 and the z that makes a length of 5.
    return {
        { "NUL", std::string("a\0b", 3), "v === 'a\\u0000b'" },
        { "NUL only", std::string(1, '\0'), "v === '\\u0000'" },
        { "not UTF-8",
            "a\xFF"
            "b",
            "v === 'a\\uFFFDb'" },
        { "an encoded surrogate and NUL", std::string("\xED\xA0\x80\0z", 5),
            "v.length === 5 && v.charCodeAt(3) === 0 && v.endsWith('z') && !v.includes('\\uD800')" },
        { "4-byte characters", "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E", "v === '\\uD83D\\uDE00\\uD834\\uDD1E'" },
        { "1 MB and NUL", std::string(1024 * 1024, 'y') + std::string(1, '\0') + "z",
            "v.length === 1024 * 1024 + 2 && v.endsWith('y\\u0000z')" },
    };
}

class HostTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = adoptGRef(jsc_context_new());
        auto ignored = adoptGRef(jsc_context_evaluate(context.get(),
            "var received; var pd = { htmlApp: { receive(text) { received = text; } },"
            " util: { handleException() {} } };",
            -1));
    }

    // Copies the received text to v and evaluates the predicate. Asking for a real boolean makes a
    // predicate that throws count as a failure, as well as one that is false.
    bool pageSees(const char* predicate)
    {
        auto received = adoptGRef(jsc_context_get_value(context.get(), "received"));
        jsc_context_set_value(context.get(), "v", received.get());
        auto result = adoptGRef(jsc_context_evaluate(context.get(), predicate, -1));
        return jsc_value_is_boolean(result.get()) && jsc_value_to_boolean(result.get());
    }

    GRefPtr<JSCContext> context;
};

TEST_F(HostTextTest, ACallbackArgumentArrivesWhole)
{
    for (auto& text : hostTexts()) {
        SCOPED_TRACE(text.name);
        auto actions = throughTheWire({ Action::invokeCallback(1, { Value(text.text) }, "a callback") });
        ASSERT_EQ(actions.size(), 1u);
        ASSERT_EQ(actions[0].arguments.size(), 1u);
        // Here the text becomes a script value directly, with no script source in between; the
        // next test sends it as source.
        auto argument = jscValueFromValue(context.get(), actions[0].arguments[0]);
        jsc_context_set_value(context.get(), "received", argument.get());
        EXPECT_TRUE(pageSees(text.predicate)) << text.predicate;
    }
}

TEST_F(HostTextTest, ACommandArgumentArrivesWhole)
{
    for (auto& text : hostTexts()) {
        SCOPED_TRACE(text.name);
        // The literal brings its own quotes, so it goes straight between the parentheses. A NUL,
        // quote or bad byte left unescaped would change the script itself.
        auto actions = throughTheWire({ Action::runScript(
            "pd.htmlApp.receive(" + stringToJavascriptStringLiteral(text.text) + ")", "a command") });
        ASSERT_EQ(actions.size(), 1u);
        // Runs the text that came back from the wire, so both the escaping and the transport have
        // to preserve it.
        PXJSUtil::runJavascript(actions[0].text, context.get(), actions[0].description);
        EXPECT_TRUE(pageSees(text.predicate)) << text.predicate;
    }
}

} // namespace
