#pragma once

#include <cstdint>

// What the page has declared and what the user has switched on, as the rows answering the page
// read it. The page port holds it.
class PageState {
public:
    virtual ~PageState() = default;
    // The page called "setJavascriptInitialized" and has not been replaced since.
    virtual bool jsInitialized() const = 0;
    virtual bool isDebugMode() const = 0;
    virtual int64_t logSensitiveData() const = 0;
    virtual int64_t logVerboseData() const = 0;
};
