#pragma once

#include "page/AgentArgument.h"
#include "util/Value.h"

#include <cstddef>
#include <optional>
#include <string>

// The methods the agent answers itself, from their arguments and the bundle's string tables,
// without a round trip to the host.
struct LocalAnswer {
    Value result;
    std::optional<std::string> scriptException;
};

class LocalMethods {
public:
    static LocalAnswer answer(size_t methodIndex, const AgentArguments&);
};
