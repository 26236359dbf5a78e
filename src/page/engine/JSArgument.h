#pragma once

#include "util/GRefPtr.h"
#include "util/Value.h"

#include <jsc/jsc.h>
#include <variant>
#include <vector>

// One argument of a call into the page: a native value (converted by the standard conversion) or
// a script value passed unchanged. A script value must be made, and its last reference dropped, on
// the main thread.
using JSArgument = std::variant<Value, GRefPtr<JSCValue>>;
using JSArguments = std::vector<JSArgument>;
