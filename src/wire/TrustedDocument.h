#pragma once

#include <string>
#include <string_view>

// Whether a frame's document may see __pdNative: only a local file inside the bundle's HTML
// folder, or that folder itself (the root page is loaded with the folder as its location).
// Both are resolved on disk first, so a link that leads out of the folder leads out of trust,
// and a file that is not there is not trusted.
bool isTrustedDocumentURI(std::string_view uri, std::string_view htmlFolder);
