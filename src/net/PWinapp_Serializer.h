#pragma once

#include "net/XMLDocument.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Reads the helpdesk server's response envelope:
//   flag;compressed digest;raw digest;compressed length;raw length;payload
// The payload is located by the header's lengths (it may hold ";"); "compressed" means a zlib
// stream guarded by the two MD5 digests, anything else a raw XML document. Stateless.
class PWinapp_Serializer {
public:
    // The document, or null with the reason in error. An empty body gives null and leaves error
    // untouched; so does success.
    static XMLDocumentPtr deserializeResponse(std::span<const uint8_t> data, std::optional<std::string>& error);

    // 32 lower-case hexadecimal digits of the RFC 1321 digest.
    static std::string MD5WithData(std::span<const uint8_t> data);
};
