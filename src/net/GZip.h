#pragma once

#include "net/ByteBuffer.h"

#include <cstdint>
#include <optional>
#include <span>

// zlib-format inflate (RFC 1950, default window; a gzip header is refused). None when the
// stream is malformed; a stream that stops before its end marker yields what it produced.
std::optional<ByteBuffer> dataWithCompressedBytes(const uint8_t* bytes, uint32_t length);
std::optional<ByteBuffer> dataWithCompressedData(std::span<const uint8_t> data);

// Output is gathered in chunks of this size; the result grows by exactly what each produced.
inline constexpr uint32_t compressedDataChunkSize = 131072;
