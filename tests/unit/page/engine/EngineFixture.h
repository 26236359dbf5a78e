#pragma once

#include "page/engine/PageLog.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"
#include "util/NativeException.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <string>
#include <vector>

// A standalone context with a fake pd.util that records every call into the global `calls`
// (an array of [name, ...arguments]); the page log is captured.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests call TearDown and SetUp again for each case, so lines of the previous case
        // must go.
        m_log.clear();
        setPageLogSink([this](std::string line) { m_log.push_back(std::move(line)); });
        m_context = adoptGRef(jsc_context_new());
        // The forwarder notes its arguments before calling, so a callback that throws is still on
        // record. It passes on what follows the first two: (f, 'd', 1, 2) becomes f(1, 2).
        evaluate(R"JS(
            var calls = [];
            var pd = { util: {
                handleException: function() { calls.push(['handleException'].concat(Array.prototype.slice.call(arguments))); },
                forwardCallWithErrorHandling: function(callback, description) {
                    calls.push(['forward'].concat(Array.prototype.slice.call(arguments)));
                    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
                }
            } };
        )JS");
    }

    void TearDown() override
    {
        // Tasks still queued run now, while the context and the log exist; the sink refers to this
        // fixture and is removed after them.
        drainMainContext();
        setPageLogSink(nullptr);
    }

    JSCContext* context() const { return m_context.get(); }
    const std::vector<std::string>& log() const { return m_log; }

    GRefPtr<JSCValue> evaluate(const char* code)
    {
        auto value = adoptGRef(jsc_context_evaluate(m_context.get(), code, -1));
        if (auto* exception = jsc_context_get_exception(m_context.get())) {
            GUniquePtr<char> text(jsc_exception_to_string(exception));
            ADD_FAILURE() << "test script threw: " << text.get() << "\n" << code;
            // The failure above does not stop the test, so the exception is cleared to keep it out
            // of later evaluations.
            jsc_context_clear_exception(m_context.get());
        }
        return value;
    }

    std::string evaluateToJSON(const char* code)
    {
        auto value = evaluate(code);
        GUniquePtr<char> json(jsc_value_to_json(value.get(), 0));
        return json ? json.get() : "<no JSON>";
    }

    std::string callsJSON() { return evaluateToJSON("calls"); }

    // Runs the default main context until the condition holds; false on time-out.
    static bool runMainContextUntil(
        const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Never blocks, so the deadline is still checked when no event arrives; the short
            // sleep keeps the loop from spinning.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(200);
        }
        return true;
    }

    static void drainMainContext()
    {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

private:
    GRefPtr<JSCContext> m_context;
    std::vector<std::string> m_log;
};

// Runs the operation and returns the native failure it raised (fails the test if none).
template <typename Operation> NativeException expectFailure(Operation operation)
{
    // Only native failures are caught; any other exception passes through to the test framework.
    try {
        operation();
    } catch (const NativeException& exception) {
        return exception;
    }
    ADD_FAILURE() << "no native failure raised";
    return NativeException("", "");
}
