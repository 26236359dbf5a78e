#pragma once

#include "util/GRefPtr.h"
#include "util/Value.h"

#include <jsc/jsc.h>
#include <optional>

// The standard conversion between native values and script values (main thread only):
//   undefined, null, boolean, number, string      <-> the same
//   bytes                                         <-> Uint8Array (an ArrayBuffer also gives bytes)
//   date                                          <-> Date
//   array                                         <-> Array, element by element
//   dictionary                                    <-> plain object, own enumerable properties
// Functions become undefined. Nesting deeper than s_maxConversionDepth, and an object met again
// inside itself (a cycle), become undefined, so any page object converts in bounded time.
constexpr unsigned s_maxConversionDepth = 64;

GRefPtr<JSCValue> jscValueFromValue(JSCContext*, const Value&);

// A null pointer gives undefined.
Value valueFromJSCValue(JSCValue*);

// The object's own enumerable properties, each converted; none when the value is not an object.
std::optional<Value::Dictionary> dictionaryFromJSCValue(JSCValue*);
