/*
 * Checks how messages become bytes and come back: encoding a frame, decoding its body, converting
 * lists of actions, and cutting a stream into frames. A frame is a four-byte length, low byte
 * first, and then a body that equals GLib's serialisation of the message name and its payload.
 * Since the body is written and read by hand, two tests hold it against GLib: one compares the
 * bytes written, the other the verdicts on damaged frames. Input that does not fit has to be
 * refused, and for frames with a reason.
 */
#include "wire/FrameReader.h"
#include "wire/RandomToken.h"
#include "wire/ValueVariant.h"
#include "wire/WireProtocol.h"

#include <gtest/gtest.h>

namespace {

// Takes over the floating reference. The bytes are copied into a vector because GLib's pointer
// belongs to the variant, which is released on return.
std::vector<uint8_t> serialised(GVariant* floating)
{
    GRefPtr<GVariant> variant(floating);
    auto* data = static_cast<const uint8_t*>(g_variant_get_data(variant.get()));
    return { data, data + g_variant_get_size(variant.get()) };
}

// Returns a view into the frame, so the string has to outlive the span; calling this on a
// temporary and keeping the result would leave it dangling.
std::span<const uint8_t> bodyOf(const std::string& frame)
{
    return { reinterpret_cast<const uint8_t*>(frame.data()) + WireProtocol::headerSize,
        frame.size() - WireProtocol::headerSize };
}

TEST(WireProtocol, EveryMessageRoundTrips)
{
    std::vector<Action> actions { Action::runScript("pd.x(\"a\")", "desc"),
        Action::invokeCallback(7, { Value("r"), Value(2) }, "success"), Action::releaseCallback(7),
        Action::raiseScriptException("boom"), Action::callPageFunction("pd.htmlApp.later", "desc") };
    // The type (masd) reads as mas and d: a maybe holding an array of strings for the text, and a
    // double. The @ makes g_variant_new take a finished GVariant for that part.
    GRefPtr<GVariant> arguments(g_variant_new("(@masd)", WireProtocol::stringArgument("text"), 4.0));
    struct Case {
        MessageKind kind;
        GRefPtr<GVariant> payload;
    };
    const Case cases[] = {
        { MessageKind::Hello, WireProtocol::hello("0123", "4567") },
        { MessageKind::Call, WireProtocol::call(3, 3, arguments.get()) },
        { MessageKind::Reply, WireProtocol::reply(3, Value("result"), actions) },
        { MessageKind::OneWay, WireProtocol::oneWay(actions) },
        { MessageKind::LogLine, WireProtocol::logLine("a line") },
        { MessageKind::NativeFailure, WireProtocol::nativeFailure("name", "reason") },
        { MessageKind::ScriptFailed, WireProtocol::scriptFailed("shutdown") },
    };
    for (auto& test : cases) {
        std::string frame = WireProtocol::encode(test.kind, test.payload.get());
        // The length counts the body without its own four bytes. The casts to uint8_t keep bytes
        // from 0x80 up from turning negative, and the last one is widened to uint32_t so that
        // shifting by 24 does not run into a sign bit.
        uint32_t length
            = uint8_t(frame[0]) | uint8_t(frame[1]) << 8 | uint8_t(frame[2]) << 16 | uint32_t(uint8_t(frame[3])) << 24;
        EXPECT_EQ(length, frame.size() - 4);
        Message message;
        std::string error;
        ASSERT_TRUE(WireProtocol::decode(bodyOf(frame), message, error)) << error;
        EXPECT_EQ(message.kind, test.kind);
        EXPECT_TRUE(g_variant_equal(message.payload.get(), test.payload.get())) << WireProtocol::spec(test.kind).name;
    }
}

// The frame is written by hand around the payload's bytes: it must be exactly what GLib makes
// of the (name, payload) pair, in particular where the framing offset grows from one byte to
// two and from two to four.
TEST(WireProtocol, AFrameIsGLibsSerialisationOfTheNameAndPayload)
{
    std::vector<std::pair<MessageKind, GRefPtr<GVariant>>> cases;
    // A line of n characters takes n + 13 bytes before the framing offset: 8 for the padded name,
    // then the text, its NUL, a separator and the three characters of its type. With n = 241 that
    // is 254, and a one-byte offset makes 255. With n = 242 a single byte would reach 256, so two
    // are used and the body has 257. The next step lies between 65520, which gives 65535, and
    // 65521, which gives 65538.
    for (size_t length : { size_t(0), size_t(1), size_t(200), size_t(230), size_t(231), size_t(232), size_t(233),
             size_t(234), size_t(240), size_t(241), size_t(242), size_t(250), size_t(255), size_t(256), size_t(65500),
             size_t(65508), size_t(65509), size_t(65510), size_t(65511), size_t(65512), size_t(65520), size_t(65521),
             size_t(65522), size_t(65535), size_t(70000) })
        cases.emplace_back(MessageKind::LogLine, WireProtocol::logLine(std::string(length, 'x')));
    cases.emplace_back(MessageKind::Hello, WireProtocol::hello("0123", "4567"));
    cases.emplace_back(
        MessageKind::Call, WireProtocol::call(9, 2, GRefPtr<GVariant>(g_variant_new_tuple(nullptr, 0)).get()));
    cases.emplace_back(MessageKind::Reply, WireProtocol::reply(4, Value(true), {}));
    cases.emplace_back(MessageKind::Reply, WireProtocol::reply(4, Value(std::string(300, 'r')), {}));
    cases.emplace_back(MessageKind::OneWay, WireProtocol::oneWay(std::vector<Action> { Action::releaseCallback(3) }));
    size_t sizesSeen[3] = {};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& [kind, payload] = cases[i];
        std::string name(WireProtocol::spec(kind).name);
        // The reference value: GLib builds the same pair and serialises it. The payload already
        // has an owner, so wrapping it adds a reference and leaves it usable for the calls below.
        GRefPtr<GVariant> expected(g_variant_new("(s@v)", name.c_str(), g_variant_new_variant(payload.get())));
        std::string frame = WireProtocol::encode(kind, payload.get());
        auto body = bodyOf(frame);
        // Has to be fatal: the memcmp that follows reads body.size() bytes from both buffers.
        ASSERT_EQ(body.size(), g_variant_get_size(expected.get())) << name << " payload " << i;
        EXPECT_EQ(memcmp(body.data(), g_variant_get_data(expected.get()), body.size()), 0) << name << " payload " << i;
        // GLib picks the offset width by the size of the whole container, offset included: one
        // byte up to 255, two up to 65535, four above that.
        sizesSeen[body.size() <= 0xff ? 0 : body.size() <= 0xffff ? 1 : 2]++;
        Message message;
        std::string error;
        ASSERT_TRUE(WireProtocol::decode(body, message, error)) << error;
        EXPECT_TRUE(g_variant_equal(message.payload.get(), payload.get()));
    }
    // Every width of framing offset was written.
    EXPECT_GT(sizesSeen[0], 0u);
    EXPECT_GT(sizesSeen[1], 0u);
    EXPECT_GT(sizesSeen[2], 0u);
}

// What a reader of the whole "(sv)" as a GLib value accepts: normal form, a known name, and the
// payload type that name declares.
bool acceptedAsAValue(const std::vector<uint8_t>& body, GRefPtr<GVariant>& payload)
{
    GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new(body.data(), body.size()));
    // FALSE again, so that the normal form check examines the bytes.
    GRefPtr<GVariant> frame(g_variant_new_from_bytes(G_VARIANT_TYPE("(sv)"), bytes.get(), FALSE));
    if (body.empty() || !g_variant_is_normal_form(frame.get()))
        return false;
    const char* name = nullptr;
    GVariant* inner = nullptr;
    // &s borrows the name from the frame, which has to stay alive while the name is compared; v
    // hands over a new reference, which is adopted next.
    g_variant_get(frame.get(), "(&sv)", &name, &inner);
    payload = adoptGRef(inner);
    for (auto& message : WireProtocol::messages()) {
        // The first message of that name decides: with another payload type the answer is no, and
        // the search does not go on.
        if (message.name == name)
            return g_variant_is_of_type(payload.get(), G_VARIANT_TYPE(message.type));
    }
    return false;
}

// The frame is read by hand: it must accept exactly the frames that are a normal "(sv)" with a
// known name and its payload type, whatever byte of a good frame is changed, cut or added.
TEST(WireProtocol, AFrameIsAcceptedExactlyWhenItIsANormalValueOfItsMessage)
{
    std::vector<Action> actions { Action::releaseCallback(7), Action::runScript("pd.x()", "d") };
    std::vector<std::string> frames {
        WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine("a line").get()),
        WireProtocol::encode(MessageKind::Call,
            WireProtocol::call(
                3, 4, GRefPtr<GVariant>(g_variant_new("(@masd)", WireProtocol::stringArgument("t"), 2.0)).get())
                .get()),
        WireProtocol::encode(MessageKind::Reply, WireProtocol::reply(5, Value(true), actions).get()),
        WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine(std::string(300, 'l')).get()),
    };
    // The letters and brackets can turn one type string into another or break it, and 0x80 and
    // 0xff on their own are not valid UTF-8. As every position is tried, the values also land on
    // padding, terminators and framing offsets.
    const uint8_t replacements[] = { 0x00, 0x01, 0x07, 0x80, 0xff, 's', 'v', 'u', '(', ')' };
    size_t accepted = 0, refused = 0;
    // GLib's verdict is taken first and decode has to agree. An ASSERT inside a lambda leaves just
    // the lambda, so after a disagreement the loops go on with the next variant.
    auto check = [&](const std::vector<uint8_t>& body, const std::string& what) {
        GRefPtr<GVariant> expected;
        bool shouldAccept = acceptedAsAValue(body, expected);
        Message message;
        std::string error;
        bool decoded = WireProtocol::decode(body, message, error);
        ASSERT_EQ(decoded, shouldAccept) << what << ": " << error;
        if (decoded) {
            ++accepted;
            EXPECT_TRUE(g_variant_equal(message.payload.get(), expected.get())) << what;
        } else {
            ++refused;
            EXPECT_FALSE(error.empty()) << what;
        }
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        auto good = bodyOf(frames[f]);
        std::vector<uint8_t> body(good.begin(), good.end());
        check(body, "frame " + std::to_string(f));
        for (size_t i = 0; i < body.size(); ++i) {
            for (uint8_t value : replacements) {
                auto changed = body;
                // Writing the value that is already there would test the undamaged frame again.
                if (changed[i] == value)
                    continue;
                changed[i] = value;
                check(changed,
                    "frame " + std::to_string(f) + " byte " + std::to_string(i) + " = " + std::to_string(value));
            }
            // Leaves the first i bytes, from the empty body at i = 0 up to one byte short of the
            // whole.
            check(std::vector<uint8_t>(body.begin(), body.begin() + static_cast<ptrdiff_t>(i)),
                "frame " + std::to_string(f) + " cut to " + std::to_string(i));
        }
        auto longer = body;
        // Framing offsets are read from the end of the data, so the added zero shifts which bytes
        // are taken for the offset.
        longer.push_back(0);
        check(longer, "frame " + std::to_string(f) + " with a byte more");
    }
    // Both outcomes were seen, many times.
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(refused, 1000u);
}

TEST(WireProtocol, ActionsRoundTripInOrder)
{
    std::vector<Action> actions { Action::invokeCallback(9, { Value(Value::Dictionary { { "k", "v" } }) }, "d"),
        Action::runScript("code", "description"), Action::releaseCallback(9), Action::raiseScriptException("m") };
    auto variant = WireProtocol::actionsVariant(actions);
    std::vector<Action> decoded;
    std::string error;
    ASSERT_TRUE(WireProtocol::actionsFromVariant(variant.get(), decoded, error)) << error;
    // Fatal, since the checks below index the list without asking again.
    ASSERT_EQ(decoded.size(), 4u);
    EXPECT_EQ(decoded[0].kind, ActionKind::InvokeCallback);
    EXPECT_EQ(decoded[0].callbackId, 9u);
    // A dictionary travels as JSON text for the page's engine to parse.
    ASSERT_EQ(decoded[0].argumentJSON.size(), 1u);
    EXPECT_EQ(decoded[0].argumentJSON[0], "{\"k\":\"v\"}");
    EXPECT_EQ(decoded[0].description, "d");
    EXPECT_EQ(decoded[1].kind, ActionKind::RunScript);
    EXPECT_EQ(decoded[1].text, "code");
    EXPECT_EQ(decoded[1].description, "description");
    EXPECT_EQ(decoded[2].kind, ActionKind::ReleaseCallback);
    EXPECT_EQ(decoded[3].kind, ActionKind::RaiseScriptException);
    EXPECT_EQ(decoded[3].text, "m");
}

TEST(WireProtocol, AnInvocationOfAPageFunctionTravelsAsDataWithItsForm)
{
    // The 6 counts n, u, l, the NUL, i and n; without it the argument would end at the NUL.
    const std::vector<PageInvocation> invocations {
        { "pd.htmlApp.acceptChat", { "a\"b", std::string("nul\0in", 6) }, PageInvocation::Form::Statement,
            "accept chat from native" },
        { "pd.htmlApp.shutdown", {}, PageInvocation::Form::Expression, "shutdown" },
    };
    std::vector<Action> actions;
    for (auto& invocation : invocations)
        actions.push_back(Action::invokePageFunction(invocation));
    auto frame = WireProtocol::encode(MessageKind::OneWay, WireProtocol::oneWay(actions).get());
    Message message;
    std::string error;
    ASSERT_TRUE(WireProtocol::decode(bodyOf(frame), message, error)) << error;
    // The payload is a tuple with the action list as its first member. g_variant_get_child_value
    // returns a new reference, so it is adopted.
    GRefPtr<GVariant> list = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
    std::vector<Action> decoded;
    ASSERT_TRUE(WireProtocol::actionsFromVariant(list.get(), decoded, error)) << error;
    ASSERT_EQ(decoded.size(), invocations.size());
    for (size_t i = 0; i < invocations.size(); ++i) {
        auto& sent = invocations[i];
        auto& got = decoded[i];
        EXPECT_EQ(got.kind, ActionKind::InvokePageFunction);
        EXPECT_EQ(got.invocation.function, sent.function);
        EXPECT_EQ(got.invocation.arguments, sent.arguments) << "a NUL inside survives";
        EXPECT_EQ(got.invocation.form, sent.form);
        EXPECT_EQ(got.invocation.description, sent.description);
        // The description is found in two places after decoding, on the action and in its
        // invocation, and both have to match what was sent.
        EXPECT_EQ(got.description, sent.description);
        EXPECT_EQ(got.invocation.text(), sent.text());
    }
    // In the expression form, a call without arguments is written as the function's name and empty
    // parentheses, with no semicolon after it.
    EXPECT_EQ(decoded[1].invocation.text(), "pd.htmlApp.shutdown()");

    // The first payload has no description at its end. The second has one, but gives its argument
    // as a plain string where the first shows a list of strings.
    const char* malformed[] = {
        "[('apply', <('pd.f', [['a']], true)>)]",
        "[('apply', <('pd.f', ['a'], true, 'd')>)]",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        GRefPtr<GVariant> variant(g_variant_new_parsed(text));
        std::vector<Action> refused;
        std::string reason;
        EXPECT_FALSE(WireProtocol::actionsFromVariant(variant.get(), refused, reason));
    }
}

TEST(WireProtocol, ACallOfAPageFunctionCarriesItsExpressionAndDescription)
{
    std::vector<Action> actions { Action::callPageFunction("(function() { throw \"x\"; })", "Testing \"it\""),
        Action::runScript("code", "d") };
    auto frame = WireProtocol::encode(MessageKind::OneWay, WireProtocol::oneWay(actions).get());
    Message message;
    std::string error;
    ASSERT_TRUE(WireProtocol::decode(bodyOf(frame), message, error)) << error;
    GRefPtr<GVariant> list = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
    std::vector<Action> decoded;
    ASSERT_TRUE(WireProtocol::actionsFromVariant(list.get(), decoded, error)) << error;
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].kind, ActionKind::CallPageFunction);
    EXPECT_EQ(decoded[0].text, "(function() { throw \"x\"; })");
    EXPECT_EQ(decoded[0].description, "Testing \"it\"");
    // A page function call has no callback and no argument values, so these fields have to hold
    // their neutral values and not something left from another kind.
    EXPECT_EQ(decoded[0].callbackId, WireProtocol::noCallback);
    EXPECT_TRUE(decoded[0].arguments.empty());
    EXPECT_EQ(decoded[1].kind, ActionKind::RunScript);

    // The name is known, so a payload of another shape is refused for its type.
    const char* malformed[] = {
        "[('call', <('pd.f',)>)]",
        "[('call', <('pd.f', 'd', 'extra')>)]",
        "[('call', <(uint32 1, 'd')>)]",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        GRefPtr<GVariant> variant(g_variant_new_parsed(text));
        std::vector<Action> refused;
        std::string reason;
        EXPECT_FALSE(WireProtocol::actionsFromVariant(variant.get(), refused, reason));
        // Just the beginning is compared, because the payloads differ in type: (s), (sss) and
        // (us).
        EXPECT_EQ(reason.rfind("action \"call\" has payload type ", 0), 0u) << reason;
    }
}

TEST(WireProtocol, ArgumentsAlreadyWrittenAsJSONTravelAsTheyAre)
{
    Action action = Action::invokeCallback(4, { Value(), Value("<a/>"), Value(Value::Array { Value(1) }) }, "d");
    // The two lists go by position. An argument with text here keeps it as it is, even though the
    // value beside it is undefined; an empty text leaves the choice of form to the encoder.
    action.argumentJSON = { R"({"tag":"a"})", "", "" };
    std::vector<Action> actions { action };
    auto variant = WireProtocol::actionsVariant(actions);
    std::vector<Action> decoded;
    std::string error;
    ASSERT_TRUE(WireProtocol::actionsFromVariant(variant.get(), decoded, error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(decoded[0].argumentJSON.size(), 3u);
    EXPECT_EQ(decoded[0].argumentJSON[0], R"({"tag":"a"})");
    // A text argument stays a value, so its JSON slot is empty and the reader takes arguments[1].
    EXPECT_EQ(decoded[0].argumentJSON[1], "");
    EXPECT_EQ(decoded[0].arguments[1], Value("<a/>"));
    // This slot was empty on sending and has been filled by the encoder. The number is written as
    // 1 here, whereas jsonFromValue writes 1.0.
    EXPECT_EQ(decoded[0].argumentJSON[2], "[1]");
}

TEST(WireProtocol, CallbackArgumentsThatJSONCannotCarryTravelAsValues)
{
    // One value of this kind deep inside is enough: the whole argument then travels as a value,
    // not just the part that JSON cannot carry.
    Value withBytes(Value::Dictionary { { "data", Value(Value::Bytes { 1, 2, 3 }) } });
    Value withDate(Value::Array { Value(Value::Date { 5 }) });
    Value array(Value::Array { Value("a"), Value(1.5), Value(true), Value::null() });
    std::vector<Action> actions { Action::invokeCallback(
        3, { Value("text"), Value(2), withBytes, withDate, array }, "d") };
    std::vector<Action> decoded;
    std::string error;
    ASSERT_TRUE(WireProtocol::actionsFromVariant(WireProtocol::actionsVariant(actions).get(), decoded, error)) << error;
    ASSERT_EQ(decoded.size(), 1u);
    // An empty slot means that the argument is in the arguments list at the same index. Plain text
    // and numbers go that way too; the array of simple values is the one written as JSON.
    const auto& json = decoded[0].argumentJSON;
    ASSERT_EQ(json.size(), 5u);
    EXPECT_EQ(json[0], "");
    EXPECT_EQ(json[1], "");
    EXPECT_EQ(json[2], "") << "bytes have no JSON form";
    EXPECT_EQ(json[3], "") << "dates have no JSON form";
    EXPECT_EQ(json[4], "[\"a\",1.5,true,null]");
    EXPECT_EQ(decoded[0].arguments[0], Value("text"));
    EXPECT_EQ(decoded[0].arguments[1], Value(2));
    EXPECT_EQ(decoded[0].arguments[2], withBytes);
    EXPECT_EQ(decoded[0].arguments[3], withDate);
}

TEST(WireProtocol, TheDeepestValueFitsInEveryMessageThatCarriesValues)
{
    Value deepest("leaf");
    // Each pass adds two containers, a dictionary and an array inside it. With a limit of 4 there
    // would be eight around the leaf, so the encoder is taken to its full depth. GLib limits how
    // deep a variant may nest, and the layers that the message adds count as well.
    for (unsigned i = 0; i < maxValueDepth; ++i)
        deepest = Value(Value::Dictionary { { "inner", Value(Value::Array { deepest }) } });
    std::vector<Action> actions { Action::invokeCallback(1, { deepest }, "d") };
    GRefPtr<GVariant> arguments(g_variant_new("(v)", variantFromValue(deepest).get()));
    const std::pair<MessageKind, GRefPtr<GVariant>> cases[] = {
        { MessageKind::Reply, WireProtocol::reply(1, deepest, actions) },
        { MessageKind::OneWay, WireProtocol::oneWay(actions) },
        { MessageKind::Call, WireProtocol::call(1, 20, arguments.get()) },
    };
    for (auto& [kind, payload] : cases) {
        std::string frame = WireProtocol::encode(kind, payload.get());
        Message message;
        std::string error;
        EXPECT_TRUE(WireProtocol::decode(bodyOf(frame), message, error))
            << WireProtocol::spec(kind).name << ": " << error;
    }
}

TEST(WireProtocol, MalformedFramesAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    std::vector<uint8_t> garbage(37, 0xff);
    const Case cases[] = {
        { "empty", {} },
        { "garbage", garbage },
        { "unknown name", serialised(g_variant_new("(sv)", "bogus", g_variant_new_string("x"))) },
        { "wrong payload", serialised(g_variant_new("(sv)", "hello", g_variant_new_int32(1))) },
        { "call with wrong tuple", serialised(g_variant_new("(sv)", "call", g_variant_new("(us)", 1, "x"))) },
        { "truncated",
            [] {
                // This body has 28 bytes: 8 for the padded name, 15 for the text and its NUL, a
                // separator, three for the type and one for the offset. Cutting three leaves 25
                // that end in an opening bracket. Read as an offset that is 40, which lies past
                // the end.
                auto body = serialised(g_variant_new("(sv)", "log", g_variant_new("(s)", "a line of text")));
                body.resize(body.size() - 3);
                return body;
            }() },
    };
    for (auto& test : cases) {
        Message message;
        std::string error;
        // A refusal without a reason counts as a failure too, hence the check of the error text
        // that follows.
        EXPECT_FALSE(WireProtocol::decode(test.body, message, error)) << test.what;
        EXPECT_FALSE(error.empty()) << test.what;
    }
}

TEST(WireProtocol, UnknownOrMistypedActionsAreRefused)
{
    // The three go wrong at different depths: the name, the payload's type, and a value inside a
    // payload whose outer shape is right. An int32 has no counterpart in Value, so the last
    // refusal has to come up from the value decoder.
    const std::pair<const char*, GVariant*> cases[] = {
        { "unknown", g_variant_new_parsed("[('explode', <(1,)>)]") },
        { "mistyped", g_variant_new_parsed("[('release', <('x',)>)]") },
        { "bad value", g_variant_new_parsed("[('invoke', <(uint32 1, [<int32 5>], 'd')>)]") },
    };
    for (auto& [what, floating] : cases) {
        // The table holds floating references; each is taken over here, so an entry can be used
        // once.
        GRefPtr<GVariant> variant(floating);
        std::vector<Action> actions;
        std::string error;
        EXPECT_FALSE(WireProtocol::actionsFromVariant(variant.get(), actions, error)) << what;
    }
}

TEST(WireProtocol, ArgumentTypesFollowTheRowKinds)
{
    struct Case {
        const char* name;
        const char* type;
    };
    // Each parameter kind has its own part in the type: String is mas, StringArray is maas, Number
    // is d, Object is v, Function is u and Boolean is b. For doXHRRequest, the kinds String,
    // Object, Function, Function and String therefore give mas, v, u, u and mas. Changing a row's
    // kinds changes what its call looks like on the wire.
    const Case cases[] = {
        { "setJavascriptInitialized", "()" },
        { "logMessage", "(masd)" },
        { "doXHRRequest", "(masvuumas)" },
        { "doFormUpload", "(masdvmasuu)" },
        { "getLocalizedString", "(masmaasd)" },
        { "getUserSelectedFile", "(ub)" },
    };
    for (auto& test : cases) {
        auto index = MethodTable::indexOf(test.name);
        ASSERT_TRUE(index);
        EXPECT_STREQ(g_variant_type_peek_string(WireProtocol::argumentsType(*index)), test.type) << test.name;
    }
}

TEST(FrameReader, CutsFramesAcrossAndWithinReads)
{
    std::string stream = WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine("one").get())
        + WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine("two").get());
    FrameReader reader(WireProtocol::maxFrameSize);
    std::vector<std::string> lines;
    // One byte at a time, then the rest at once: the same two frames come out.
    for (size_t split : { size_t(1), stream.size() }) {
        lines.clear();
        FrameReader fresh(WireProtocol::maxFrameSize);
        for (size_t offset = 0; offset < stream.size(); offset += split) {
            // The last piece may be shorter than the split, so the size is held to what is left of
            // the stream.
            size_t size = std::min(split, stream.size() - offset);
            fresh.append(reinterpret_cast<const uint8_t*>(stream.data()) + offset, size);
            std::span<const uint8_t> body;
            std::string error;
            // Drained until no frame is left, because one append can complete several: with the
            // whole stream at once, both frames come out of a single append. With single bytes,
            // most appends complete none and the loop ends at once.
            while (fresh.next(body, error) == FrameReader::Status::Frame) {
                Message message;
                ASSERT_TRUE(WireProtocol::decode(body, message, error)) << error;
                const char* line = nullptr;
                // The line points into the message's payload, so it is copied into the list before
                // the message goes out of scope.
                g_variant_get(message.payload.get(), "(&s)", &line);
                lines.emplace_back(line);
            }
        }
        EXPECT_EQ(lines, (std::vector<std::string> { "one", "two" })) << "split " << split;
        // Nothing may stay behind: each frame taken out accounts for its header and its body.
        EXPECT_EQ(fresh.bufferedSize(), 0u);
    }
}

// The length is the one thing that tells where the next frame begins, so after a bad one there is
// no place to go on from, and the reader has to keep reporting the error.
TEST(FrameReader, ZeroAndOversizedLengthsEndTheStream)
{
    // Zero is refused because a body holds at least a message name, and 1025 because it is one
    // above the reader's limit of 1024.
    for (uint32_t length : { 0u, 1025u }) {
        FrameReader reader(1024);
        uint8_t header[4] = { uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24) };
        // Just the four header bytes are given, so the error has to come from the length itself,
        // without waiting for a body.
        reader.append(header, 4);
        std::span<const uint8_t> body;
        std::string error;
        EXPECT_EQ(reader.next(body, error), FrameReader::Status::Error) << length;
        EXPECT_FALSE(error.empty());
        // Nothing after it is read.
        EXPECT_EQ(reader.next(body, error), FrameReader::Status::Error);
    }
}

// The claim that reaches the view through WebKit: only its own name, type and form count.
TEST(WireProtocol, PageClaimMessageIsCheckedBeforeUse)
{
    auto claim = newRandomToken();
    ASSERT_TRUE(claim);
    EXPECT_TRUE(isRandomTokenForm(*claim));
    // Two tokens in a row have to differ; a generator that returned a constant would pass the
    // check of the form alone.
    EXPECT_NE(*claim, *newRandomToken());
    auto name = WireProtocol::pageClaimMessageName();
    EXPECT_EQ(WireProtocol::claimFromPageMessage(name, WireProtocol::pageClaim(*claim).get()), claim);

    struct Case {
        const char* what;
        std::string name;
        GRefPtr<GVariant> parameters;
    };
    // The last three claims are 32 characters long, so it is their characters that have to be
    // refused: upper-case digits, a single g at the end, and a NUL in the middle. The NUL case
    // gives its length so that the literal is not cut short there. The tuple holds the right claim
    // in another type.
    const Case cases[] = {
        { "another message", "px-page-claimed", WireProtocol::pageClaim(*claim) },
        { "no parameters", name, nullptr },
        { "the claim in a tuple", name, GRefPtr<GVariant>(g_variant_new("(s)", claim->c_str())) },
        { "a short claim", name, WireProtocol::pageClaim(claim->substr(1)) },
        { "upper-case digits", name, WireProtocol::pageClaim("00112233445566778899AABBCCDDEEFF") },
        { "not hexadecimal", name, WireProtocol::pageClaim("0011223344556677889900112233445g") },
        { "a NUL inside", name,
            WireProtocol::pageClaim(std::string("0011223344556677\0"
                                                "899aabbccddeeff",
                32)) },
    };
    for (auto& test : cases)
        EXPECT_FALSE(WireProtocol::claimFromPageMessage(test.name, test.parameters.get())) << test.what;
}

TEST(FrameReader, LimitRisesForFramesNotYetBegun)
{
    FrameReader reader(8);
    // Two frames in one buffer, with lengths 8 and 16 in the header's byte order. The lengths
    // given for the header literals keep their zero bytes.
    std::string frames = std::string("\x08\0\0\0", 4) + "12345678" + std::string("\x10\0\0\0", 4) + "0123456789abcdef";
    reader.append(reinterpret_cast<const uint8_t*>(frames.data()), frames.size());
    std::span<const uint8_t> body;
    std::string error;
    ASSERT_EQ(reader.next(body, error), FrameReader::Status::Frame);
    // Both frames were appended under the limit of 8, so the limit is not applied to a buffered
    // frame until next comes to its header. Raising it between the two calls therefore lets the
    // 16-byte frame through.
    reader.setMaxFrameSize(16);
    ASSERT_EQ(reader.next(body, error), FrameReader::Status::Frame) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.size()), "0123456789abcdef");

    // The same bytes with the limit left at 8: the first frame still comes out, and the second is
    // refused. This shows that it was the raised limit that let it through above.
    FrameReader strict(8);
    strict.append(reinterpret_cast<const uint8_t*>(frames.data()), frames.size());
    ASSERT_EQ(strict.next(body, error), FrameReader::Status::Frame);
    EXPECT_EQ(strict.next(body, error), FrameReader::Status::Error);
    EXPECT_EQ(error, "frame length 16 out of range");
}

} // namespace
