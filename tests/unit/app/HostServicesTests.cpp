// The composition root: services start in the declared order and stop in the reverse one, each
// stop before its join; a join that does not end within its bound is left behind and logged.
#include "app/HostServices.h"

#include "CapturedLog.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

struct Declared {
    std::string name;
    bool joins;
};

// What the services did, in order.
struct Record {
    std::vector<std::string> steps;
    void add(const std::string& step) { steps.push_back(step); }
};

TEST(HostServices, StartsInTheDeclaredOrderAndStopsInTheReverseOne)
{
    struct Case {
        std::vector<Declared> services;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { { { "a", false }, { "b", false }, { "c", false } },
            { "start a", "start b", "start c", "stop c", "stop b", "stop a" } },
        { { { "keyring", true }, { "bridge", false }, { "updates", true } },
            { "start keyring", "start bridge", "start updates", "stop updates", "join updates", "stop bridge",
                "stop keyring", "join keyring" } },
        { { { "only", true } }, { "start only", "stop only", "join only" } },
    };
    for (const auto& testCase : cases) {
        Record record;
        {
            HostServices services;
            for (const auto& declared : testCase.services) {
                std::string name = declared.name;
                bool joins = declared.joins;
                services.add({ name, [&record, name] { record.add("start " + name); },
                    [&record, name, joins] {
                        record.add("stop " + name);
                        return joins ? HostServices::Join([&record, name] { record.add("join " + name); })
                                     : HostServices::Join();
                    },
                    10s });
            }
            services.startAll();
            services.stopAll();
            services.stopAll(); // once only
        }
        EXPECT_EQ(record.steps, testCase.expected) << "first service: " << testCase.services.front().name;
    }
}

// What the first frame does not need starts later: each service still starts once, in the
// declared order, and none starts after the stop.
TEST(HostServices, WhatWaitsStartsLaterInOrderAndNeverAfterTheStop)
{
    struct Case {
        bool stopBeforeTheRest;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { false, { "start a", "start b", "start c", "start d", "stop d", "stop c", "stop b", "stop a" } },
        { true, { "start a", "start b", "stop d", "stop c", "stop b", "stop a" } },
    };
    for (const auto& testCase : cases) {
        Record record;
        HostServices services;
        for (std::string name : { "a", "b", "c", "d" }) {
            services.add({ name, [&record, name] { record.add("start " + name); },
                [&record, name] {
                    record.add("stop " + name);
                    return HostServices::Join();
                },
                0ms });
        }
        services.startThrough("b");
        services.startThrough("b");
        if (testCase.stopBeforeTheRest)
            services.stopAll();
        services.startAll();
        services.startAll();
        services.stopAll();
        EXPECT_EQ(record.steps, testCase.expected) << "stopped before the rest: " << testCase.stopBeforeTheRest;
    }
}

TEST(HostServices, OwnedAndHeldServicesGoInTheReverseOrder)
{
    struct Noted {
        Noted(Record& record, std::string name)
            : record(record)
            , name(std::move(name))
        {
        }
        ~Noted() { record.add("gone " + name); }
        Record& record;
        std::string name;
    };
    Record record;
    auto held = std::make_unique<Noted>(record, "held");
    {
        HostServices services;
        services.own("first", std::make_unique<Noted>(record, "first"));
        services.hold("held", held);
        services.own("last", std::make_unique<Noted>(record, "last"));
        services.startAll();
        EXPECT_TRUE(record.steps.empty());
    } // the destructor stops what was not stopped
    EXPECT_EQ(record.steps, (std::vector<std::string> { "gone last", "gone held", "gone first" }));
    EXPECT_EQ(held, nullptr);
}

// A join that waits until the test lets it go; owned by the join, so it may outlive the test's scope.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open { false };
    bool joined { false };

    void waitUntilOpen()
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [this] { return open; });
        joined = true;
        changed.notify_all();
    }
};

TEST(HostServices, AJoinThatBlocksIsWaitedForAtMostItsBoundAndTheRestStillStop)
{
    CapturedLog log;
    auto gate = std::make_shared<Gate>();
    Record record;
    HostServices services;
    services.add({ "keyring", {},
        [&record] {
            record.add("stop keyring");
            return HostServices::Join();
        },
        0ms });
    services.add({ "crash delivery", {},
        [&record, gate] {
            record.add("stop crash delivery");
            return HostServices::Join([gate] { gate->waitUntilOpen(); });
        },
        50ms });
    services.stopAll(); // returns although the join never ends by itself

    EXPECT_EQ(record.steps, (std::vector<std::string> { "stop crash delivery", "stop keyring" }));
    EXPECT_EQ(log.count("Quit: crash delivery did not stop within 50 ms; the quit goes on without it"), 1u);
    // Left to finish on its own: it still can.
    std::unique_lock hold(gate->lock);
    EXPECT_FALSE(gate->joined);
    gate->open = true;
    gate->changed.notify_all();
    gate->changed.wait(hold, [&] { return gate->joined; });
}

TEST(HostServices, AJoinThatEndsInTimeIsNotLogged)
{
    CapturedLog log;
    bool joined = false;
    {
        HostServices services;
        services.add({ "updates", {}, [&] { return HostServices::Join([&] { joined = true; }); }, 10s });
    }
    EXPECT_TRUE(joined);
    EXPECT_EQ(log.count("did not stop"), 0u);
}

} // namespace
