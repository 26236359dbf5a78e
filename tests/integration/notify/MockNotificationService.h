#pragma once

#include "MainLoopTesting.h"

#include "util/GRefPtr.h"

#include <functional>
#include <gio/gio.h>
#include <map>
#include <string>
#include <vector>

// Runs what is ready now, after a round trip to the bus, so that what the service sent before
// its answer has arrived too.
void settle(GDBusConnection*);

// Our notification service (tests/fixtures/notifications/notification_service.py) under
// python3-dbusmock on the test session's private bus.
class MockNotificationService {
public:
    struct Shown {
        uint32_t id { 0 };
        std::string summary;
        std::string body;
        std::vector<std::string> actions; // key, label, key, label, ...
        std::map<std::string, std::string> hints;
        int32_t timeout { 0 };
    };

    // On the test process's own session bus, or on the bus at that address (another session's).
    explicit MockNotificationService(const std::string& busAddress = {});
    ~MockNotificationService();

    void start();
    void stop();

    GDBusConnection* bus() const { return m_bus.get(); }
    std::vector<Shown> shown();
    uint32_t notifyCount();
    void invokeAction(uint32_t id, const std::string& key);
    void close(uint32_t id, uint32_t reason);
    // Presses the button on each of them in one go, without waiting for the service.
    void invokeActionsWithoutWaiting(const std::vector<uint32_t>& ids, const std::string& key);
    void setCapabilities(const std::vector<std::string>&);
    // Stops and resumes the service's process (SIGSTOP, SIGCONT): a frozen service answers nothing.
    void freeze();
    void thaw();

private:
    GVariant* control(const char* method, GVariant* parameters);
    bool hasOwner();

    std::string m_busAddress;
    GRefPtr<GDBusConnection> m_bus;
    GRefPtr<GSubprocess> m_process;
};
