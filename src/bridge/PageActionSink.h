#pragma once

#include "wire/WireProtocol.h"

// Where the page port's actions go: the page's connection (HostBridge), or a test's recorder.
class PageActionSink {
public:
    virtual ~PageActionSink() = default;
    // False when no page took it.
    [[nodiscard]] virtual bool sendToPage(Action) = 0;
};
