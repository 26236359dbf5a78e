#pragma once

#include "desktop/IdleQueryFailureLog.h"
#include "desktop/SystemIdleTime.h"

#include <memory>
#include <string>

// The idle time an X server keeps for its screen saver (the MIT-SCREEN-SAVER extension): the
// time since the last input of any device on that display. One round trip to the server.
class XScreenSaverIdleTime final : public SystemIdleTime {
public:
    // None when the display cannot be opened or lacks the extension.
    static std::unique_ptr<XScreenSaverIdleTime> open(const std::string& displayName);
    ~XScreenSaverIdleTime() override;

    // Answers before it returns; a refused query answers none.
    void queryIdleTime(Answer) override;

private:
    struct Connection;
    explicit XScreenSaverIdleTime(std::unique_ptr<Connection>);
    std::unique_ptr<Connection> m_connection;
    IdleQueryFailureLog m_failures;
};
