#pragma once

#include <string>
#include <string_view>

// Percent-escapes the 18 reserved characters of RFC 3986 (gen-delims and sub-delims) in
// upper-case hexadecimal and nothing else: "%", blanks, controls and non-ASCII bytes pass as
// they are. Made for form values such as user names and passwords.
std::string urlEncodedString(std::string_view);
