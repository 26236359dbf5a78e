#pragma once

#include "wire/WireProtocol.h"
#include "util/Value.h"

#include <string>
#include <vector>

// The host's answer to one call, or why none came.
struct HostReply {
    bool delivered { false };
    std::string failure;
    Value result;
    std::vector<Action> actions;
};
