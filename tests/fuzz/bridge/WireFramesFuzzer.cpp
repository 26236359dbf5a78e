// Feeds arbitrary bytes to the host's end of a page connection, as a hostile web process
// would: frames are cut, checked and dispatched; nothing may crash or hang.
#include "bridge/ConnectionTransport.h"
#include "bridge/HostConnection.h"
#include "log/Log.h"
#include "script/MethodDispatcher.h"
#include "wire/ValueVariant.h"
#include "wire/WireProtocol.h"

#include <cstddef>
#include <cstdint>

namespace {

class NullTransport final : public ConnectionTransport {
public:
    void send(std::string frame) override { sent += frame.size(); }
    void close() override { }
    void pauseReading() override { }
    void resumeReading() override { }
    size_t sent { 0 };
};

MethodDispatcher& dispatcher()
{
    static MethodDispatcher* s_dispatcher = [] {
        auto* dispatcher = new MethodDispatcher;
        // Handlers that keep, call and drop callbacks, like the real ones.
        dispatcher->bind("doXHRRequest", [](MethodCall& call) {
            call.callback(2)->invokeAsyncWithArguments({ call.value(1) }, "success");
            return Value(call.stringOrEmpty(0));
        });
        dispatcher->bind("logMessage", [](MethodCall& call) { return Value(call.number(1)); });
        // Rows the agent answers (the only string-array row among them) are refused before decoding.
        dispatcher->bind("getUserSelectedFile", [](MethodCall& call) {
            call.callback(0)->invokeAsyncWithArguments({ Value(call.boolean(1)) }, "chosen");
            return Value();
        });
        return dispatcher;
    }();
    return *s_dispatcher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        Log::setHook([](const std::string&) { return false; });
        return true;
    }();
    (void)quiet;

    // Half the runs start already past the token, so the fuzzer reaches the calls.
    bool authenticated = size && (data[0] & 1);
    auto connection
        = std::make_shared<HostConnection>(dispatcher(), "token", std::make_unique<NullTransport>(), nullptr);
    if (authenticated) {
        std::string hello = WireProtocol::encode(
            MessageKind::Hello, WireProtocol::hello("token", "0123456789abcdef0123456789abcdef").get());
        connection->receive(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
    }
    if (size > 1)
        connection->receive(data + 1, size - 1);

    // The Value reader on its own, over the same bytes read as any of its types.
    if (size > 1) {
        for (const char* type : { "v", "av", "a{sv}" }) {
            GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new(data + 1, size - 1));
            GRefPtr<GVariant> variant(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes.get(), FALSE));
            if (g_variant_is_normal_form(variant.get()))
                (void)valueFromVariant(variant.get());
        }
    }
    return 0;
}
