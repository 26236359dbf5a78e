#pragma once

#include "util/GRefPtr.h"

#include <jsc/jsc.h>
#include <string>
#include <string_view>

// Text crossing the script engine's edge, whole in both directions (main thread only).
//
// A script string is any sequence of UTF-16 code units: it may hold NUL and lone surrogates.
// The engine's own UTF-8 readers stop at the first lone surrogate (and one of them at NUL),
// which would cut a message silently. Here a string is read to its full length; each lone
// surrogate becomes U+FFFD, as the engine does for text that leaves script, and NUL stays.

// The UTF-8 text of a script string value; empty for anything that is not a string.
std::string textOfScriptString(JSCValue*);

// A script string made by length, so NUL survives; bytes that are not UTF-8 become U+FFFD.
GRefPtr<JSCValue> scriptStringOfText(JSCContext*, std::string_view);
