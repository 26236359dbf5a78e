#pragma once

#include "util/GRefPtr.h"
#include "util/Value.h"

#include <glib.h>
#include <optional>
#include <string>
#include <string_view>

// Value on the wire. Each Value is one GVariant of a fixed type per kind:
//   undefined "()", null "mv" (nothing), boolean "b", number "d", string "s" (or, when it holds
//   NUL, "as": see newTextVariant), bytes "ay", date "(d)" (seconds since 1970), array "av",
//   dictionary "a{sv}" (entries in order).
// Strings that are not valid UTF-8 are repaired (U+FFFD), since GVariant only carries UTF-8.

// A new floating "s" variant of the text, repaired when it is not valid UTF-8. A GVariant
// string cannot hold NUL: each becomes U+FFFD. For names, log lines and script code.
GVariant* newStringVariant(std::string_view);

// Text that may hold NUL (a script string can): a new floating "as" variant of the pieces
// between its NULs, each repaired like newStringVariant; one piece when there is no NUL.
GVariant* newTextVariant(std::string_view);
// The pieces of an "as" variant joined again with NUL between them.
std::string textFromTextVariant(GVariant*);

// A floating-free reference to the encoded value.
GRefPtr<GVariant> variantFromValue(const Value&);

// Each level of a Value costs two or three levels of GVariant nesting, whose limit is 128 for a
// whole message. An array or dictionary at this depth is sent as undefined (as the engine's
// conversion does past its own limit) and refused on decode.
constexpr unsigned maxValueDepth = 32;

// Dictionary keys are matched one by one, so a dictionary from the wire is kept to a size
// whose decoding stays cheap; a larger one is sent as undefined.
constexpr size_t maxDictionaryEntries = 16384;

// None when the variant is not one of the types above, nests deeper than maxValueDepth, holds
// a larger dictionary, or repeats a key in a dictionary (no script object has one: such a
// value is forged, and reading stops at the repeat). With an error, says which it was.
// Expects a variant already checked to be in normal form (see Wire).
std::optional<Value> valueFromVariant(GVariant*);
std::optional<Value> valueFromVariant(GVariant*, std::string& error);
