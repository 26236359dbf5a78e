/*
 * Inflates a zlib stream held in memory through one reusable chunk, appending what each round
 * produced to the result. Once inflateInit has succeeded, each way out passes through inflateEnd,
 * which frees zlib's state.
 */
#include "net/GZip.h"

#include <cstdio>
#include <memory>
#include <zlib.h>

std::optional<ByteBuffer> dataWithCompressedBytes(const uint8_t* bytes, uint32_t length)
{
    z_stream stream {};
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = length;
    if (inflateInit(&stream) != Z_OK) {
        std::fputs("ret != Z_OK\n", stderr);
        return std::nullopt;
    }

    auto chunk = std::make_unique<uint8_t[]>(compressedDataChunkSize);
    ByteBuffer result;
    while (true) {
        stream.next_out = chunk.get();
        stream.avail_out = compressedDataChunkSize;
        int ret = inflate(&stream, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) {
            std::fprintf(stderr, "inflate: ret != Z_OK %d\n", ret);
            inflateEnd(&stream);
            return std::nullopt;
        }
        uint32_t produced = compressedDataChunkSize - stream.avail_out;
        if (!result.append(chunk.get(), produced)) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        // Room left in the chunk means inflate had no more to give; a full chunk may hide more
        // output. 300000 bytes take three rounds: 131072, 131072 and 37856.
        if (stream.avail_out)
            break;
    }
    inflateEnd(&stream);
    return result;
}

std::optional<ByteBuffer> dataWithCompressedData(std::span<const uint8_t> data)
{
    // zlib counts its input in 32 bits, so a longer span is refused rather than cut by the cast.
    if (data.size() > UINT32_MAX)
        return std::nullopt;
    return dataWithCompressedBytes(data.data(), static_cast<uint32_t>(data.size()));
}
