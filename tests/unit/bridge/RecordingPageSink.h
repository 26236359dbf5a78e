#pragma once

#include "bridge/PageActionSink.h"

#include <vector>

// Keeps what the page port sends; answers whether a page took it as told.
class RecordingPageSink final : public PageActionSink {
public:
    bool sendToPage(Action action) override
    {
        actions.push_back(std::move(action));
        return takes;
    }

    std::vector<Action> actions;
    bool takes { true };
};
