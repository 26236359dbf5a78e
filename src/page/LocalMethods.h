#pragma once

#include "util/Value.h"

#include <cstddef>
#include <glib.h>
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
    // The arguments are the row's tuple as it would go on the wire.
    static LocalAnswer answer(size_t methodIndex, GVariant* arguments);
};
