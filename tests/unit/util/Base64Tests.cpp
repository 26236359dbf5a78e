/*
 * Checks Base64 in both directions at three levels: the raw functions working on pointers and
 * lengths, the forms taking byte vectors and strings, and the script methods turning text into
 * Base64 and back. Encoded text is either one line or broken by CR LF after 64 characters when
 * more follows. Decoding skips characters outside the alphabet, but the string form gives no bytes
 * at all for input that is not ASCII. The script methods add a UTF-8 check and give no value when
 * it fails.
 */
#include "util/Base64.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> bytesOf(std::string_view text)
{
    return { text.begin(), text.end() };
}

// The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, none repeats within 256 bytes, so a
// lost or swapped byte changes the result.
std::vector<uint8_t> counting(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

std::string encode(const std::vector<uint8_t>& bytes, Base64Lines lines)
{
    // A start value no test's output reaches, so a length the encoder failed to set shows up in
    // the strlen comparison.
    size_t length = 12345;
    auto text = NewBase64Encode(bytes.data(), bytes.size(), lines, &length);
    EXPECT_TRUE(text);
    if (!text)
        return {};
    EXPECT_EQ(std::strlen(text.get()), length) << "NUL terminator at the wrong place";
    return { text.get(), length };
}

std::vector<uint8_t> decode(std::string_view text)
{
    size_t length = 12345;
    auto bytes = NewBase64Decode(text.data(), text.size(), &length);
    // Even empty input must give a buffer; null would mean failure, not zero bytes.
    EXPECT_TRUE(bytes);
    if (!bytes)
        return {};
    return { bytes.get(), bytes.get() + length };
}

// RFC 4648 section 10 vectors.
TEST(Base64, EncodesTheStandardVectors)
{
    const std::pair<const char*, const char*> vectors[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" },
        { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" } };
    // The longest text here has 8 characters, so both line modes must agree. One byte left over
    // ends in two padding signs, two bytes in one.
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(encode(bytesOf(plain), Base64Lines::Single), encoded) << plain;
        EXPECT_EQ(encode(bytesOf(plain), Base64Lines::Separate), encoded) << plain;
        EXPECT_EQ(decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, UsesTheWholeAlphabet)
{
    // These 48 bytes hold the 6-bit values 0 to 63 in order: 00 10 83 splits into 0, 1, 2, 3,
    // which encode as ABCD.
    std::vector<uint8_t> bytes = { 0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F, 0x41, 0x14,
        0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F, 0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A,
        0xAB, 0xB2, 0xDB, 0xAF, 0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF };
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(encode(bytes, Base64Lines::Single), alphabet);
    EXPECT_EQ(decode(alphabet), bytes);
}

struct LineCase {
    size_t length;
    std::vector<size_t> lineLengths; // the text split at CR LF
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.length << " bytes";
}

class Base64LineBreaking : public testing::TestWithParam<LineCase> { };

TEST_P(Base64LineBreaking, BreaksAfterEvery64CharactersWhenMoreFollows)
{
    auto bytes = counting(GetParam().length);
    std::string text = encode(bytes, Base64Lines::Separate);
    std::vector<size_t> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find("\r\n", start);
        // Without a further break, the rest of the text is the last line; empty text therefore
        // counts as one line of length 0.
        lines.push_back((end == std::string::npos ? text.size() : end) - start);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    EXPECT_EQ(lines, GetParam().lineLengths) << text;
    // The search starts at the last character, so breaks inside the text do not count. Empty text
    // starts at 0, as size() - 1 would wrap around.
    EXPECT_EQ(text.find_first_of("\r\n", text.size() ? text.size() - 1 : 0), std::string::npos)
        << "line break at the end";
    EXPECT_EQ(base64EncodedString(bytes), text);
    EXPECT_EQ(decode(text), bytes);

    std::string single = encode(bytes, Base64Lines::Single);
    EXPECT_EQ(single.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decode(single), bytes);
}

// 48 bytes fill a line exactly: 16 groups of 3 bytes become 64 characters. So 48, 96 and 144 must
// not end in a break, while 49 and 97 put one padded group of 4 on a new line.
INSTANTIATE_TEST_SUITE_P(Lengths, Base64LineBreaking,
    testing::Values(LineCase { 0, { 0 } }, LineCase { 47, { 64 } }, LineCase { 48, { 64 } }, LineCase { 49, { 64, 4 } },
        LineCase { 95, { 64, 64 } }, LineCase { 96, { 64, 64 } }, LineCase { 97, { 64, 64, 4 } },
        LineCase { 144, { 64, 64, 64 } }));

TEST(Base64, FortyNineBytesEndWithOnePaddedGroup)
{
    std::string text = base64EncodedString(counting(49));
    ASSERT_EQ(text.size(), 64u + 2 + 4);
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    // The 49th byte alone gives two characters and two padding signs; the signs start at 64 + 2 +
    // 2 = 68.
    EXPECT_EQ(text.substr(68), "==");
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Base64LenientDecoding : public testing::TestWithParam<DecodeCase> { };

TEST_P(Base64LenientDecoding, SkipsWhatIsNotBase64)
{
    EXPECT_EQ(decode(GetParam().text), bytesOf(GetParam().expected));
    EXPECT_EQ(dataFromBase64String(GetParam().text), bytesOf(GetParam().expected));
}

// Equals signs are skipped wherever they stand and are not needed at the end. Two leftover
// characters carry 12 bits and give one byte, so Zm9vYg is "foob"; a single one carries 6 bits and
// gives none. The signs - and _ are skipped too, not read as + and /.
INSTANTIATE_TEST_SUITE_P(Cases, Base64LenientDecoding,
    testing::Values(DecodeCase { "CRLFInside", "Zm9v\r\nYmFy", "foobar" },
        DecodeCase { "TrailingLineBreak", "Zm9vYmFy\r\n", "foobar" },
        DecodeCase { "Blanks", " Zm 9v\tYm\nFy ", "foobar" }, DecodeCase { "EqualsAnywhere", "Z=m9=vY==mFy", "foobar" },
        DecodeCase { "NoPadding", "Zm9vYg", "foob" }, DecodeCase { "OneLeftoverAddsNothing", "Zm9vY", "foo" },
        DecodeCase { "OneLeftoverAlone", "Z", "" }, DecodeCase { "BlanksOnly", "  \r\n\t ", "" },
        DecodeCase { "Empty", "", "" }, DecodeCase { "OtherPunctuation", "Zm9v-_.YmFy!", "foobar" },
        DecodeCase { "PaddingOnly", "====", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, DecodeReadsUpToTheNulWhenAskedTo)
{
    // The characters after the NUL are valid Base64, so reading on would give "foobarfoo".
    const char text[] = "Zm9vYmFy\0Zm9v";
    size_t length = 0;
    auto bytes = NewBase64Decode(text, Base64NulTerminated, &length);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), length), "foobar");
}

TEST(Base64, DecodeTakesAnExplicitLengthPastNul)
{
    const char text[] = "Zm9v\0YmFy";
    // sizeof counts the literal's closing NUL, hence the minus one. The inner NUL is then skipped
    // like other characters outside the alphabet.
    EXPECT_EQ(decode(std::string_view(text, sizeof text - 1)), bytesOf("foobar"));
}

TEST(Base64, RawDecoderSkipsHighBytesButTheStringFormRefusesThem)
{
    // The literal is split because \xA9 followed directly by 9 would be read as one longer hex
    // escape.
    EXPECT_EQ(decode("Zm\xC3\xA9"
                     "9v"),
        bytesOf("foo"));
    EXPECT_TRUE(dataFromBase64String("Zm\xC3\xA9"
                                     "9v")
                    .empty());
}

TEST(Base64, DataFromStringWithNonASCIIIsEmpty)
{
    EXPECT_TRUE(dataFromBase64String("Zm9v\xC3\xA9").empty());
    EXPECT_TRUE(dataFromBase64String("\x80").empty());
    // 0x7F is the highest ASCII code, so it is skipped and does not void the input.
    EXPECT_EQ(dataFromBase64String("Zm9v\x7F"), bytesOf("foo"));
}

TEST(Base64, RoundTripsEveryLength)
{
    // Covers each padding form and up to five lines: 200 bytes become 268 characters, four full
    // lines and 12 more.
    for (size_t length = 0; length <= 200; ++length) {
        auto bytes = counting(length);
        EXPECT_EQ(dataFromBase64String(base64EncodedString(bytes)), bytes) << length;
    }
}

struct ScriptCase {
    const char* name;
    std::string text;
    std::string base64;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class Base64ScriptMethods : public testing::TestWithParam<ScriptCase> { };

TEST_P(Base64ScriptMethods, RoundTripText)
{
    auto encoded = stringToBase64(GetParam().text);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, GetParam().base64);
    EXPECT_EQ(base64toString(*encoded), GetParam().text);
}

// Encoding works on the UTF-8 bytes: the accented word has 5 letters but 7 bytes, so its last
// group holds one byte and ends in two padding signs.
INSTANTIATE_TEST_SUITE_P(Cases, Base64ScriptMethods,
    testing::Values(ScriptCase { "ASCII", "hello", "aGVsbG8=" }, ScriptCase { "Empty", "", "" },
        ScriptCase { "Accents", "Grüße", "R3LDvMOfZQ==" },
        ScriptCase { "FourByteCharacter", "\xF0\x9F\x98\x80", "8J+YgA==" },
        ScriptCase { "EmbeddedNul", std::string("a\0b", 3), "YQBi" },
        // Longer than 48 bytes: the script form never breaks lines.
        ScriptCase { "LongTextIsOneLine", std::string(60, 'x'),
            "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64ScriptMethods, StringToBase64RefusesTextThatIsNotUTF8)
{
    // These bytes have the shape of a three-byte character, but UTF-8 does not allow surrogates.
    EXPECT_FALSE(stringToBase64("\xED\xA0\x80")); // a lone surrogate
    EXPECT_FALSE(stringToBase64("ab\xFF"));
}

TEST(Base64ScriptMethods, Base64ToStringRefusesBytesThatAreNotUTF8)
{
    EXPECT_FALSE(base64toString("/w==")); // 0xFF
    // Decodes to ED A0 80, the same bytes that the encoding direction refuses.
    EXPECT_FALSE(base64toString("7aCA")); // encoded lone surrogate
    EXPECT_EQ(base64toString("aGVs\r\nbG8="), "hello");
    // Not ASCII text: decodes to no bytes, which is the empty (valid) text.
    EXPECT_EQ(base64toString("aGVsbG8=\xC3\xA9"), "");
}

} // namespace
