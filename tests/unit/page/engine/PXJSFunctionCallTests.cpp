#include "page/engine/PXJSFunctionCall.h"

#include "EngineFixture.h"

#include <thread>

namespace {

class PXJSFunctionCallTest : public EngineFixture {
protected:
    // A fresh page function that nothing but the returned reference holds, and a weak
    // reference that tells when the engine has collected it.
    std::shared_ptr<PXJSFunctionCall> makeReferenceToFreshFunction()
    {
        auto function = evaluate("(function(tag) { invoked.push(tag); })");
        m_weak = adoptGRef(jsc_weak_value_new(function.get()));
        return PXJSFunctionCall::initWithFunctionObject(function.get());
    }

    bool functionIsAlive()
    {
        auto value = adoptGRef(jsc_weak_value_get_value(m_weak.get()));
        return static_cast<bool>(value);
    }

    // Allocates until the collector has run several times (collections are frequent in this binary).
    void makeGarbage()
    {
        for (int i = 0; i < 5; ++i)
            evaluate("(function() { var s = 0; for (var i = 0; i < 100000; ++i) { var o = { x: i, y: [i] }; s += "
                     "o.y.length; } return s; })()");
    }

    bool collectedWithin(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            drainMainContext();
            makeGarbage();
            if (!functionIsAlive())
                return true;
        }
        return false;
    }

private:
    GRefPtr<JSCWeakValue> m_weak;
};

TEST_F(PXJSFunctionCallTest, AReferenceFromUndefinedOrNullDoesNothing)
{
    auto undefinedValue = adoptGRef(jsc_value_new_undefined(context()));
    auto nullValue = adoptGRef(jsc_value_new_null(context()));
    for (JSCValue* value : { undefinedValue.get(), nullValue.get(), static_cast<JSCValue*>(nullptr) }) {
        auto reference = PXJSFunctionCall::initWithFunctionObject(value);
        EXPECT_TRUE(reference->isEmpty());
        EXPECT_EQ(reference->jsObjectRef(), nullptr);
        EXPECT_EQ(reference->jsContextRef(), nullptr);
        reference->invokeAsyncWithArguments({ Value("x") }, "empty");
    }
    drainMainContext();
    EXPECT_EQ(callsJSON(), "[]");
    EXPECT_TRUE(log().empty());
}

TEST_F(PXJSFunctionCallTest, InvokeCallsThroughTheForwarderAtOnceOnTheMainThread)
{
    evaluate("var invoked = [];");
    auto reference = makeReferenceToFreshFunction();
    EXPECT_EQ(reference->jsContextRef(), context());
    reference->invokeAsyncWithArguments({ Value("a"), Value(2) }, "callback description");
    EXPECT_EQ(
        evaluateToJSON("[invoked, calls[0][2], calls[0][3], calls[0][4]]"), R"([["a"],"callback description","a",2])");
}

TEST_F(PXJSFunctionCallTest, TheFunctionSurvivesCollectionWhileReferencedAndIsReleasedThroughTheQueue)
{
    evaluate("var invoked = [];");
    auto reference = makeReferenceToFreshFunction();
    makeGarbage();
    drainMainContext();
    makeGarbage();
    ASSERT_TRUE(functionIsAlive());
    reference->invokeAsyncWithArguments({ Value("after collection") }, "gc");
    EXPECT_EQ(evaluateToJSON("invoked"), R"(["after collection"])");
    evaluate("calls = [];"); // the fake forwarder's record held the function too

    // Let go on the main thread: the release waits for the queue, so collections before the
    // loop runs leave the function alone.
    reference = nullptr;
    makeGarbage();
    EXPECT_TRUE(functionIsAlive());
    EXPECT_TRUE(collectedWithin(20));
}

TEST_F(PXJSFunctionCallTest, ALastHolderOnAnotherThreadReleasesOnTheMainThread)
{
    evaluate("var invoked = [];");
    auto invokedReference = makeReferenceToFreshFunction();
    auto reference = makeReferenceToFreshFunction(); // the one the weak reference watches
    std::thread worker([invokedReference = std::move(invokedReference), reference = std::move(reference)]() mutable {
        invokedReference->invokeAsyncWithArguments({ Value("from worker") }, "worker");
        invokedReference = nullptr;
        reference = nullptr;
    });
    worker.join();

    makeGarbage();
    EXPECT_TRUE(functionIsAlive());
    EXPECT_EQ(evaluateToJSON("invoked"), "[]");
    drainMainContext();
    EXPECT_EQ(evaluateToJSON("invoked"), R"(["from worker"])");
    EXPECT_TRUE(collectedWithin(20));
}

} // namespace
