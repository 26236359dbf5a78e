/*
 * Lets connection tests watch what the host sends without a real socket. FakeTransport stores each
 * outgoing frame and the closed and reading flags in a shared SentFrames, and the decode helpers
 * turn a stored frame back into a reply or a list of actions. Mismatches are reported as non-fatal
 * test failures, after which the helpers return what they have.
 */
#pragma once

#include "CapturedLog.h"
#include "bridge/ConnectionTransport.h"
#include "bridge/HostConnection.h"
#include "log/Log.h"
#include "wire/ValueVariant.h"
#include "wire/WireProtocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Frames the host sends, kept for the test to read.
struct SentFrames {
    std::vector<std::string> frames;
    bool closed { false };
    bool reading { true };
};

// The record is shared, so a test can keep its own pointer and still read the frames after handing
// the transport over.
class FakeTransport final : public ConnectionTransport {
public:
    explicit FakeTransport(std::shared_ptr<SentFrames> sent)
        : m_sent(std::move(sent))
    {
    }
    void send(std::string frame) override { m_sent->frames.push_back(std::move(frame)); }
    void close() override { m_sent->closed = true; }
    void pauseReading() override { m_sent->reading = false; }
    void resumeReading() override { m_sent->reading = true; }

private:
    std::shared_ptr<SentFrames> m_sent;
};

struct DecodedReply {
    uint32_t sequence { 0 };
    Value result;
    std::vector<Action> actions;
};

// Skips the header without checking it. The frame must be at least headerSize bytes long, because
// the unsigned subtraction would otherwise wrap to a huge length.
inline Message decodeFrame(const std::string& frame)
{
    Message message;
    std::string error;
    std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(frame.data()) + WireProtocol::headerSize,
        frame.size() - WireProtocol::headerSize);
    if (!WireProtocol::decode(body, message, error))
        ADD_FAILURE() << "the host sent a malformed frame: " << error;
    return message;
}

inline DecodedReply decodeReply(const std::string& frame)
{
    DecodedReply reply;
    Message message = decodeFrame(frame);
    EXPECT_EQ(message.kind, MessageKind::Reply);
    // EXPECT_EQ does not stop the function, so this return keeps g_variant_get from reading a
    // payload of another shape.
    if (message.kind != MessageKind::Reply)
        return reply;
    GVariant* result = nullptr;
    GVariant* actions = nullptr;
    // Both v and @a(sv) hand out new references, which is why the two results are adopted below
    // instead of being referenced again.
    g_variant_get(message.payload.get(), "(uv@a(sv))", &reply.sequence, &result, &actions);
    GRefPtr<GVariant> resultRef = adoptGRef(result);
    GRefPtr<GVariant> actionsRef = adoptGRef(actions);
    // A result that cannot be converted becomes a recognizable text, so a comparison in the test
    // fails with a readable value.
    reply.result = valueFromVariant(result).value_or(Value("undecodable"));
    std::string error;
    EXPECT_TRUE(WireProtocol::actionsFromVariant(actions, reply.actions, error)) << error;
    return reply;
}

inline std::vector<Action> decodeOneWay(const std::string& frame)
{
    std::vector<Action> actions;
    Message message = decodeFrame(frame);
    EXPECT_EQ(message.kind, MessageKind::OneWay);
    if (message.kind != MessageKind::OneWay)
        return actions;
    // A one-way payload has no sequence number or result; the actions are its first child,
    // returned as a new reference.
    GRefPtr<GVariant> list = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
    std::string error;
    EXPECT_TRUE(WireProtocol::actionsFromVariant(list.get(), actions, error)) << error;
    return actions;
}
