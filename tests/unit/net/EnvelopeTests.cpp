/*
 * Tests how a response body becomes an XML document: five semicolons end a header of flag,
 * compressed digest, raw digest, compressed length and raw length, and the payload follows. Small
 * helpers build such envelopes, also with digests that fit a damaged stream, so that a case gets
 * past one check and fails at the next. The table feeds one parameterized test that expects either
 * a document or an error. Separate tests cover what happens to the error variable, payloads above
 * 1 MiB, and the digest and inflate functions on their own.
 */
#include "NetTestSupport.h"
#include "net/GZip.h"
#include "net/PWinapp_Serializer.h"
#include "net/XMLDictionary.h"

#include <cstring>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <random>

using namespace nettest;

namespace {

// For documents whose root element holds text; the "text" entry is expected to be there.
std::string rootText(xmlDoc* document)
{
    Value::Dictionary root = dictionaryWithXMLElement(xmlDocGetRootElement(document));
    return root.find("text")->asString();
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values, and a plain char above 0x7F can be negative, hence
    // the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The count must not exceed the length, because the subtraction is unsigned and would wrap around.
std::string withoutLast(std::string text, size_t count)
{
    text.resize(text.size() - count);
    return text;
}

// A compressed envelope whose compressed digest matches the given (possibly damaged) stream.
std::string compressedEnvelopeOf(std::string_view stream, std::string_view rawDigestOf)
{
    // The second digest has an argument of its own, so a test can make it alone disagree with what
    // the stream inflates to.
    return "compressed;" + md5(stream) + ";" + md5(rawDigestOf) + ";" + std::to_string(stream.size()) + ";0;"
        + std::string(stream);
}

// Each character gets a zero high byte, so this works for ASCII only: "a" becomes 61 00.
std::string utf16LEWithBOM(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Exactly one of the two outcomes is checked. A prefix that ends in a blank also demands that some
// description follows it.
struct EnvelopeCase {
    const char* name;
    std::string body;
    // Empty: a document is expected. Otherwise the error must start with it.
    std::string errorPrefix;
    // For documents: the root element's text.
    std::string rootText;
};

// This and the next two constants must stay above s_cases: statics in one source file are
// initialized in order, and the table reads them. The text is long enough that a stream cut by 40
// bytes still inflates to a part of it.
const std::string s_longDocument = [] {
    std::string xml = "<list>";
    for (int i = 0; i < 2000; ++i)
        xml += "<item id=\"" + std::to_string(i) + "\">entry " + std::to_string(i * 31) + "</item>";
    return xml + "</list>";
}();
// The bytes FF and FE cannot occur in UTF-8.
const std::string s_notUTF8 = "<a>\xFF\xFE</a>";
const std::string s_gzipStream = [] {
    // The same payload in a gzip wrapper, which the zlib reader refuses.
    std::string raw = "<a>g</a>";
    z_stream stream {};
    // Window bits of 31 are 15 plus 16, which asks zlib for a gzip header and trailer in place of
    // its own.
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // More room than the tiny document needs, so a single deflate call with Z_FINISH completes the
    // stream. total_out then gives the length to keep.
    std::string out(256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_in = raw.size();
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}();

// Raw envelopes need only a usable raw length: with the flag "Compressed" the false digests and
// the 999 go unnoticed. Lengths are read leniently, so " +8xyz" means 8, the size of <a>s</a>.
// 4294967296 is 2^32 and would turn into 0 if it were cut to 32 bits. A stream that is cut short
// or refused by zlib ends in the error for the raw digest, as there is no separate message for
// inflating.
const EnvelopeCase s_cases[] = {
    { "six fields, empty raw payload", "x;;;0;0;",
        "Unable to form XML document from our raw, generated UTF16 data. line 1: Document is empty", "" },
    { "four separators", "a;b;c;d;<a/>", "Error reading PX header from response: a;b;c;d;<a/>", "" },
    { "no separator at all", "hello", "Error reading PX header from response: hello", "" },
    { "raw payload holding separators", rawEnvelope("<a>x;y;z</a>"), "", "x;y;z" },
    { "capital C is not the flag", "Compressed;zz;zz;999;8;<a>c</a>", "", "c" },
    { "trailing bytes are ignored", rawEnvelope("<a>t</a>") + "garbage<<<", "", "t" },
    { "length with blanks, sign and tail", "raw;;; -3; +8xyz;<a>s</a>", "", "s" },
    { "raw UTF-8 payload above 0x7F", rawEnvelope("<a>\xC3\xA9</a>"), "", "\xC3\xA9" },
    { "raw UTF-16 payload with BOM", rawEnvelope(utf16LEWithBOM("<a>w</a>")), "", "w" },
    { "raw payload that does not parse", rawEnvelope("<a>"),
        "Unable to form XML document from our raw, generated UTF16 data. line 1: ", "" },
    { "negative length", "raw;;;0;-1;<a/>", "Error reading PX header from response: raw;;;0;-1;<a/>", "" },
    { "length past the body", "raw;;;0;6;<a/>", "Error reading PX header from response: ", "" },
    { "huge length", "raw;;;0;99999999999999999999999;<a/>", "Error reading PX header from response: ", "" },
    { "huge compressed length", "compressed;;;4294967296;0;x", "Error reading PX header from response: ", "" },
    { "byte above 0x7F in the header", "r\xC3\xA9;;;0;4;<a/>", "Failed to convert response to text", "" },
    { "byte above 0x7F without header", "\x80\x81", "Failed to convert response to text", "" },
    { "compressed", compressedEnvelope("<a>z</a>"), "", "z" },
    { "compressed, digests in upper case",
        "compressed;" + upper(md5(zlibCompress("<a/>"))) + ";" + upper(md5("<a/>")) + ";"
            + std::to_string(zlibCompress("<a/>").size()) + ";0;" + zlibCompress("<a/>"),
        "MD5 mismatched for compressed response data.", "" },
    { "compressed, raw digest wrong",
        "compressed;" + md5(zlibCompress("<a/>")) + ";" + md5("<b/>") + ";"
            + std::to_string(zlibCompress("<a/>").size()) + ";0;" + zlibCompress("<a/>"),
        "MD5 mismatched for de-compressed response data.", "" },
    { "compressed stream missing its end",
        compressedEnvelopeOf(withoutLast(zlibCompress(s_longDocument), 40), s_longDocument),
        "MD5 mismatched for de-compressed response data.", "" },
    { "gzip wrapper is refused", compressedEnvelopeOf(s_gzipStream, "<a>g</a>"),
        "MD5 mismatched for de-compressed response data.", "" },
    { "compressed output not UTF-8", compressedEnvelopeOf(zlibCompress(s_notUTF8), s_notUTF8),
        "Unable to form XML document from our decompressed, generated UTF16 data. the decompressed data is not valid "
        "UTF-8 text",
        "" },
    { "compressed XML that does not parse", compressedEnvelope("<a><b></a>"),
        "Unable to form XML document from our decompressed, generated UTF16 data. line 1: ", "" },
    { "compressed text read as UTF-8 whatever it declares",
        compressedEnvelope("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>"), "", "\xC3\xA9" },
    { "compressed, the raw length field is ignored",
        [] {
            // Changes the raw length to -7, which a raw envelope would be refused for. The search
            // runs from the back because this field is the last one before the payload.
            std::string envelope = compressedEnvelope("<a>k</a>");
            return envelope.replace(envelope.rfind(";0;"), 3, ";-7;");
        }(),
        "", "k" },
};

class EnvelopeCases : public testing::TestWithParam<EnvelopeCase> { };

TEST_P(EnvelopeCases, ReadsOrRefuses)
{
    const EnvelopeCase& testCase = GetParam();
    std::optional<std::string> error;
    XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse(bytes(testCase.body), error);
    if (testCase.errorPrefix.empty()) {
        // Stops here when there is no document, since rootText would otherwise read through a null
        // pointer.
        ASSERT_TRUE(document) << (error ? *error : "no error");
        EXPECT_FALSE(error);
        EXPECT_EQ(rootText(document.get()), testCase.rootText);
        return;
    }
    EXPECT_FALSE(document);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->substr(0, testCase.errorPrefix.size()), testCase.errorPrefix) << *error;
    if (testCase.errorPrefix.back() == ' ') {
        EXPECT_GT(error->size(), testCase.errorPrefix.size()) << "the description is missing";
    }
}

INSTANTIATE_TEST_SUITE_P(Envelope, EnvelopeCases, testing::ValuesIn(s_cases), nettest::CaseName());

// An empty body is a third outcome beside document and error, so a caller must not take a missing
// error for success.
TEST(Envelope, EmptyBodyGivesNoDocumentAndNoMessage)
{
    std::optional<std::string> error;
    EXPECT_FALSE(PWinapp_Serializer::deserializeResponse({}, error));
    EXPECT_FALSE(error);
}

TEST(Envelope, SuccessLeavesAnEarlierErrorUntouched)
{
    // The error is written only on failure. A caller that reuses the variable has to judge by the
    // document and not by the error.
    std::optional<std::string> error = std::string("earlier");
    EXPECT_TRUE(PWinapp_Serializer::deserializeResponse(bytes(rawEnvelope("<a/>")), error));
    EXPECT_EQ(error, "earlier");
}

TEST(Envelope, HeaderMessageCarriesPayloadBytesAsText)
{
    // A length past the end refuses the body; its high bytes still make valid UTF-8 in the text.
    std::optional<std::string> error;
    EXPECT_FALSE(PWinapp_Serializer::deserializeResponse(bytes("r;;;0;99;\xFF"), error));
    ASSERT_TRUE(error);
    // The byte FF is taken as the character U+00FF, which is C3 BF in UTF-8.
    EXPECT_EQ(*error, "Error reading PX header from response: r;;;0;99;\xC3\xBF");
}

TEST(Envelope, LengthIsReadOnlyInsideTheBody)
{
    // The declared payload ends exactly at the end of the body: no byte beyond it is needed.
    std::string body = "raw;;;0;4;<a/>";
    // A vector of exactly these bytes has no terminating zero behind it, unlike a std::string.
    std::vector<uint8_t> exact(body.begin(), body.end());
    std::optional<std::string> error;
    EXPECT_TRUE(PWinapp_Serializer::deserializeResponse(exact, error));
    // Now 3 bytes remain for a declared length of 4.
    exact.pop_back();
    EXPECT_FALSE(PWinapp_Serializer::deserializeResponse(exact, error));
}

// Digests of payloads from 1 MiB up are checked while inflating and parsing go on; what they
// refuse must still be refused, and before any later error.
TEST(Envelope, LargePayloadsAreCheckedLikeSmallOnes)
{
    // Random hex compresses to about half: a compressed payload above 1 MiB.
    std::mt19937 random(7);
    std::string text(3 << 20, ' ');
    for (char& c : text)
        c = "0123456789abcdef"[random() % 16];
    const std::string good = "<a>" + text + "</a>";
    const std::string broken = "<a>" + text + "</b>";
    const std::string notUTF8 = "<a>" + text + "\xFF</a>";
    ASSERT_GT(zlibCompress(good).size(), size_t(1) << 20);

    std::string wrongPacked = compressedEnvelope(good);
    // Flipping the lowest bit changes the digit but not the length, so the header still splits in
    // the same places.
    wrongPacked[std::strlen("compressed;")] ^= 1; // first digit of the compressed digest
    // The two "outranks" rows have two faults at once, a wrong raw digest and a payload that
    // cannot be used. Only the digest message may come out, even if parsing finds its fault first.
    const struct {
        const char* name;
        std::string body;
        std::string errorPrefix; // empty: a document is expected
    } cases[] = {
        { "good", compressedEnvelope(good), "" },
        { "raw payload", rawEnvelope(good), "" },
        { "compressed digest wrong", wrongPacked, "MD5 mismatched for compressed response data." },
        { "raw digest wrong", compressedEnvelopeOf(zlibCompress(good), broken),
            "MD5 mismatched for de-compressed response data." },
        { "raw digest wrong outranks text that is not UTF-8", compressedEnvelopeOf(zlibCompress(notUTF8), good),
            "MD5 mismatched for de-compressed response data." },
        { "raw digest wrong outranks XML that does not parse", compressedEnvelopeOf(zlibCompress(broken), good),
            "MD5 mismatched for de-compressed response data." },
        { "not UTF-8", compressedEnvelope(notUTF8),
            "Unable to form XML document from our decompressed, generated UTF16 data. the decompressed data is not "
            "valid UTF-8 text" },
        { "XML that does not parse", compressedEnvelope(broken),
            "Unable to form XML document from our decompressed, generated UTF16 data. line 1: " },
    };
    for (const auto& testCase : cases) {
        std::optional<std::string> error;
        XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse(bytes(testCase.body), error);
        if (testCase.errorPrefix.empty()) {
            ASSERT_TRUE(document) << testCase.name << ": " << error.value_or("no error");
            EXPECT_EQ(rootText(document.get()), text) << testCase.name;
            continue;
        }
        EXPECT_FALSE(document) << testCase.name;
        // A missing error becomes an empty text, which cannot match the prefix, so it fails the
        // check without being dereferenced.
        EXPECT_EQ(error.value_or("").substr(0, testCase.errorPrefix.size()), testCase.errorPrefix) << testCase.name;
    }
}

TEST(MD5WithData, LowerCaseHexOfTheDigest)
{
    // The envelopes in this file take their digests from md5, so it is compared with known values
    // here and not with itself.
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

class InflateSizes : public testing::TestWithParam<size_t> { };

TEST_P(InflateSizes, ReturnsEveryByte)
{
    std::string raw(GetParam(), '\0');
    // The pattern repeats only every 251 bytes: it starts with 0 and 138, as 7919 % 251 is 138.
    // Bytes lost or moved show up unless the shift is a multiple of 251.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<char>((i * 7919) % 251);
    std::string packed = zlibCompress(raw);
    auto result = dataWithCompressedData(bytes(packed));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), raw.size());
    // memcmp must not be given the null pointer that an empty result may hold.
    EXPECT_TRUE(raw.empty() || !std::memcmp(raw.data(), result->data(), raw.size()));
}

// The sizes lie on and next to multiples of the chunk size, where output can fill a chunk exactly
// as the stream ends.
INSTANTIATE_TEST_SUITE_P(GZip, InflateSizes,
    testing::Values(0, 1, compressedDataChunkSize - 1, compressedDataChunkSize, compressedDataChunkSize + 1,
        2 * compressedDataChunkSize, 3 * compressedDataChunkSize, 5 * compressedDataChunkSize + 17));

TEST(GZip, TruncatedStreamYieldsWhatItProduced)
{
    std::string raw(3 * compressedDataChunkSize + 5, 'q');
    for (size_t i = 0; i < raw.size(); i += 3)
        raw[i] = static_cast<char>('a' + i % 26);
    std::string packed = zlibCompress(raw);
    // A zlib stream ends in a 4-byte checksum, so cutting 8 bytes also removes compressed data and
    // the result must be shorter. What was produced has to be a true beginning of the original.
    auto result = dataWithCompressedData(bytes(withoutLast(packed, 8)));
    ASSERT_TRUE(result);
    EXPECT_LT(result->size(), raw.size());
    EXPECT_EQ(std::memcmp(raw.data(), result->data(), result->size()), 0);
}

// In contrast to a stream that merely ends early, one that zlib rejects gives no result at all,
// not even the part inflated before the fault.
TEST(GZip, MalformedStreamsGiveNone)
{
    EXPECT_FALSE(dataWithCompressedData(bytes("not zlib at all")));
    EXPECT_FALSE(dataWithCompressedData(bytes(s_gzipStream)));
    EXPECT_FALSE(dataWithCompressedData({})); // no input: zlib reports no progress
    std::string damaged = zlibCompress("<a>hello hello hello</a>");
    // The last byte belongs to the checksum. The data itself still inflates, yet the result is
    // withheld.
    damaged[damaged.size() - 1] ^= 0x55; // checksum
    EXPECT_FALSE(dataWithCompressedData(bytes(damaged)));
}

} // namespace
