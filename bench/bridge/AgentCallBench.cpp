// Calls answered inside the page agent, against a standalone script context: the cost of
// __pdNative itself (argument marshalling, the local answer, the result) without a web page.
#include "page/NativeObject.h"
#include "util/Localization.h"

#include <benchmark/benchmark.h>

namespace {

// Answers the host side in process with one fixed reply, whatever the message, so a call that goes
// to the host is timed without any process boundary. Every function gets the same identifier and
// nothing is kept, so a benchmark added here can't depend on callbacks being told apart.
class NoHost final : public NativeObjectBackend {
public:
    uint32_t keepFunction(JSCValue*) override { return 1; }
    void forgetFunction(uint32_t) override { }
    HostReply callHost(uint16_t, GVariant*) override { return { true, {}, Value(true), {} }; }
    std::optional<std::string> performActions(std::vector<Action>&) override { return std::nullopt; }
};

void runCalls(benchmark::State& state, const char* call)
{
    StringTable table;
    table.set("general.OK", "OK");
    Localization::setTable(std::make_shared<StringTable>(table));
    // Declared before the context and so destroyed after it, since the installed object is handed
    // this host.
    NoHost host;
    auto context = adoptGRef(jsc_context_new());
    NativeObject::install(context.get(), host);
    // The thousand calls run inside one script function, so entering the engine from C++ is paid
    // once per thousand. The call is pasted in as source text.
    std::string loop = std::string("(function () { for (var i = 0; i < 1000; ++i) ") + call + "; })";
    auto function = adoptGRef(jsc_context_evaluate(context.get(), loop.c_str(), -1));
    for (auto _ : state) {
        auto result = adoptGRef(jsc_value_function_callv(function.get(), 0, nullptr));
        benchmark::DoNotOptimize(result.get());
    }
    // One iteration is 1000 calls, so microseconds per iteration read directly as nanoseconds per
    // call: 250 us means 250 ns each.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_GetLocalizedString(benchmark::State& state)
{
    runCalls(state, "__pdNative.getLocalizedString('general.OK', ['a'], 0)");
}
BENCHMARK(BM_GetLocalizedString)->Unit(benchmark::kMicrosecond);

void BM_GetLocalizedStringWithoutArguments(benchmark::State& state)
{
    runCalls(state, "__pdNative.getLocalizedString('general.OK', null, 0)");
}
BENCHMARK(BM_GetLocalizedStringWithoutArguments)->Unit(benchmark::kMicrosecond);

void BM_EmptyLocalCall(benchmark::State& state)
{
    runCalls(state, "__pdNative.stringToBase64('')");
}
BENCHMARK(BM_EmptyLocalCall)->Unit(benchmark::kMicrosecond);

void BM_HostCallWithoutTransport(benchmark::State& state)
{
    runCalls(state, "__pdNative.isDebugMode()");
}
BENCHMARK(BM_HostCallWithoutTransport)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
