#pragma once

#include <string>
#include <string_view>

// Whether a frame's document may see __pdNative: only a local file under the bundle's HTML
// folder, or that folder itself (the root page is loaded with the folder as its location).
bool isTrustedDocumentURI(std::string_view uri, std::string_view htmlFolder);
