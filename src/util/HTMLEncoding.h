#pragma once

#include <string>
#include <string_view>

// Escapes the five characters that matter in HTML text and attributes: & " ' > <.
// Existing entities are not recognised, so "&amp;" becomes "&amp;amp;".
std::string& htmlEncode(std::string&);
std::string htmlEncodedString(std::string_view);
