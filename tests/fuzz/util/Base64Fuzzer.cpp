/*
 * Checks the Base64 functions against one another on one input, taken first as text to decode and
 * then as bytes to encode and decode back. Any disagreement aborts.
 */
#include "util/Base64.h"

#include <cstdlib>
#include <cstring>

// Decoding arbitrary text never fails or overruns, and what it gives encodes and decodes back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t decodedLength = 0;
    auto decoded = NewBase64Decode(text, size, &decodedLength);
    // Each group of four characters, a begun one included, gives at most three bytes: 5 characters
    // allow up to 6.
    if (!decoded || decodedLength > (size / 4 + 1) * 3)
        abort();

    // The string form agrees with the raw decoder on ASCII text and refuses anything else.
    bool ascii = true;
    for (size_t i = 0; i < size; ++i)
        ascii = ascii && data[i] < 0x80;
    auto lenient = dataFromBase64String(std::string_view(text, size));
    if (ascii
        && (lenient.size() != decodedLength || (decodedLength && memcmp(lenient.data(), decoded.get(), decodedLength))))
        abort();
    if (!ascii && !lenient.empty())
        abort();

    for (auto lines : { Base64Lines::Single, Base64Lines::Separate }) {
        size_t encodedLength = 0;
        auto encoded = NewBase64Encode(data, size, lines, &encodedLength);
        if (!encoded || strlen(encoded.get()) != encodedLength)
            abort();
        // The decoder gets no length here and must find the terminating NUL, which the strlen
        // check has just confirmed. Both line modes must give back the same bytes.
        size_t roundLength = 0;
        auto round = NewBase64Decode(encoded.get(), Base64NulTerminated, &roundLength);
        if (!round || roundLength != size || (size && memcmp(round.get(), data, size)))
            abort();
    }

    auto line = base64EncodedString(std::span<const uint8_t>(data, size));
    if (dataFromBase64String(line) != std::vector<uint8_t>(data, data + size))
        abort();

    // The encoder may refuse the text; only a result it gives has to survive the round trip.
    if (auto script = stringToBase64(std::string_view(text, size))) {
        if (base64toString(*script) != std::string(text, size))
            abort();
    }
    return 0;
}
