#pragma once

#include "util/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One argument of a __pdNative call after marshalling by its row's kind: a string or none,
// a number, a boolean, a Value, an array of strings or none, or a callback id.
using AgentArgument
    = std::variant<std::optional<std::string>, double, bool, Value, std::optional<std::vector<std::string>>, uint32_t>;
using AgentArguments = std::vector<AgentArgument>;
