#pragma once

#include "notify/SoundPanel.h"

#include <memory>
#include <string>
#include <vector>

class SoundPanelFactory {
public:
    virtual ~SoundPanelFactory() = default;
    // Opens a panel over the folders, the first one shown first; returns at once.
    virtual std::unique_ptr<SoundPanel> openPanel(
        const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate&)
        = 0;
};
