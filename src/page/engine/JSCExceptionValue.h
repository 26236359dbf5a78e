#pragma once

#include "util/GRefPtr.h"

#include <jsc/jsc.h>

// The context's pending exception, taken and cleared; null when there is none.
GRefPtr<JSCException> takeException(JSCContext*);

// The value the script threw (an Error object, a string, anything). The GLib API reports a
// JSCException only; the value is recovered by throwing the exception again into a script catch.
// Falls back to the exception's text as a string value.
GRefPtr<JSCValue> exceptionValue(JSCContext*, JSCException*);

// An engine-made TypeError with the given message (a string value when the page replaced TypeError).
GRefPtr<JSCValue> makeTypeError(JSCContext*, const char* message);
