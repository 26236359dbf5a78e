#pragma once

#include "FakeTimers.h"
#include "MockNotificationService.h"
#include "RecordingNotificationResponseCommands.h"
#include "notify/DesktopNotificationCentre.h"
#include "notify/NotificationPresenter.h"
#include "notify/NotificationScriptMethods.h"
#include "notify/NotificationSounds.h"
#include "script/MethodDispatcher.h"
#include "util/Localization.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FixedSounds final : public NotificationSounds {
public:
    std::optional<std::string> fileForSound(const std::string& name) override { return "/snd/" + name + ".wav"; }
    void playNotificationSound(const std::string& name) override { played.push_back(name); }
    std::vector<std::string> played;
};

// The presenter and the centre of the host on our notification service, driven by the page's calls.
class NotificationServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the private session bus of the test session";
        Localization::loadStringsFromFolder(PX_SOURCE_DIR "/resources/strings", std::vector<std::string> { "en" });
        service = std::make_unique<MockNotificationService>();
    }

    // The centre reads the service's capabilities when it finds the service, so they are set
    // before it is made; the host has found the service when the page starts.
    void startHost(const std::vector<std::string>& capabilities = { "actions", "body", "body-markup" })
    {
        service->setCapabilities(capabilities);
        centre = std::make_unique<DesktopNotificationCentre>("plivox-desktop-tests");
        presenter = std::make_unique<NotificationPresenter>(*centre, timers, &sounds);
        bindNotificationMethods(methods, *presenter, commands);
        centre->capabilities();
        settleHost();
    }

    // Until the service has answered everything the centre asked, and what it sent before has
    // been handled.
    void settleHost()
    {
        runMainLoopUntil([&] { return centre->unansweredCalls() == 0; });
        settle(service->bus());
    }

    // A call from the page, as the bridge makes it.
    void pageCalls(const char* name, std::vector<std::string> arguments)
    {
        std::vector<MethodCall::Argument> converted(arguments.begin(), arguments.end());
        MethodCall call(*MethodTable::indexOf(name), std::move(converted));
        methods.dispatch(call);
        ASSERT_FALSE(call.scriptException()) << *call.scriptException();
    }

    MockNotificationService::Shown onlyShown()
    {
        settleHost();
        auto shown = service->shown();
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? MockNotificationService::Shown {} : shown.front();
    }

    // The bodies on screen, sorted; waits (up to ten seconds) until they are the expected ones.
    std::vector<std::string> waitForBodies(std::vector<std::string> expected)
    {
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> bodies;
        runMainLoopUntil([&] {
            bodies.clear();
            for (auto& shown : service->shown())
                bodies.push_back(shown.body);
            std::sort(bodies.begin(), bodies.end());
            return bodies == expected;
        });
        return bodies;
    }

    std::unique_ptr<MockNotificationService> service;
    FakeTimers timers;
    FixedSounds sounds;
    std::unique_ptr<DesktopNotificationCentre> centre;
    std::unique_ptr<NotificationPresenter> presenter;
    RecordingNotificationResponseCommands commands;
    MethodDispatcher methods;
};
