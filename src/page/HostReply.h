#pragma once

#include "util/Value.h"
#include "wire/WireProtocol.h"

#include <string>
#include <vector>

// The host's answer to one call, or why none came.
struct HostReply {
    bool delivered { false };
    std::string failure;
    Value result;
    std::vector<Action> actions;
};
