#pragma once

#include "util/GRefPtr.h"

#include <glib.h>
#include <optional>
#include <string>

// What the host tells each web process's agent when it loads: where to connect, the token to
// present, and the bundle folders it trusts and reads.
struct AgentConfiguration {
    std::string socketPath;
    std::string token;
    std::string htmlFolder; // documents under it are trusted with __pdNative
    std::string stringsFolder; // the localized-string tables

    GRefPtr<GVariant> toVariant() const;
    static std::optional<AgentConfiguration> fromVariant(GVariant*);
};
