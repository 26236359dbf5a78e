/*
 * Builds a reproducible chat document, compresses it and wraps it in an envelope with digests and
 * a length. The document is regenerated at a larger size until its compressed form is big enough.
 * The plain and packed forms are returned beside the envelope, so a benchmark can run the bare
 * library steps on exactly the same bytes.
 */
#pragma once
// The benchmarks' large server answer: a helpdesk-like document of chats whose compressed
// envelope is about 5 MB, as a busy account's first answer.
#include "net/PWinapp_Serializer.h"

#include <random>
#include <string>
#include <zlib.h>

namespace {

constexpr size_t s_targetCompressedSize = 5 * 1024 * 1024;

// A helpdesk-like answer: chats with attributes and message texts drawn from a vocabulary.
std::string makeDocument(size_t approximateBytes)
{
    static const char* words[] = { "hello", "order", "refund", "thanks", "shipping", "account", "password", "please",
        "invoice", "delivered", "tomorrow", "customer", "support", "question", "the", "a", "is", "not", "my", "when",
        "where", "help", "issue", "update", "status", "payment", "card", "email", "reset", "login" };
    // The fixed seed repeats the same draws, so a larger document begins with the same chats as a
    // smaller one.
    std::mt19937 random(42);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response status=\"ok\"><chats>";
    int chat = 0;
    // The size is checked between chats, so the result runs over by part of a chat and the closing
    // tags.
    while (xml.size() < approximateBytes) {
        xml += "<chat id=\"" + std::to_string(++chat) + "\" visitor=\"v" + std::to_string(random() % 100000)
            + "\" started=\"17" + std::to_string(random() % 100000000) + "\">";
        int messages = 3 + random() % 8;
        for (int m = 0; m < messages; ++m) {
            xml += "<message from=\"" + std::string(random() % 2 ? "staff" : "visitor") + "\" t=\""
                + std::to_string(random() % 1000000) + "\">";
            int count = 4 + random() % 20;
            for (int w = 0; w < count; ++w) {
                xml += words[random() % (sizeof words / sizeof *words)];
                xml += ' ';
            }
            if (random() % 10 == 0)
                xml += "&amp; more &lt;b&gt;";
            xml += "</message>";
        }
        xml += "</chat>";
    }
    return xml + "</chats></response>";
}

std::string compress(const std::string& text)
{
    // Starts as the worst-case size, which compress2 replaces with the bytes written; the string
    // is then cut to that.
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    out.resize(size);
    return out;
}

std::string md5(const void* data, size_t size)
{
    return PWinapp_Serializer::MD5WithData({ static_cast<const uint8_t*>(data), size });
}

struct LargeAnswer {
    std::string xml;
    std::string packed;
    std::string envelope;
};

// Grows the document until its compressed form reaches the target size.
LargeAnswer makeLargeAnswer()
{
    LargeAnswer answer;
    answer.xml = makeDocument(4 * s_targetCompressedSize);
    answer.packed = compress(answer.xml);
    while (answer.packed.size() < s_targetCompressedSize) {
        // Scales by the shortfall: 20 MiB of text packed to 4 MiB asks for 25 MiB next, and the
        // extra 64 KiB makes sure the size grows.
        answer.xml = makeDocument(answer.xml.size() * s_targetCompressedSize / answer.packed.size() + 65536);
        answer.packed = compress(answer.xml);
    }
    // The packed bytes come last and may contain semicolons or zeros, so the envelope must be
    // handled by its size, not as a C string.
    answer.envelope = "compressed;" + md5(answer.packed.data(), answer.packed.size()) + ";"
        + md5(answer.xml.data(), answer.xml.size()) + ";" + std::to_string(answer.packed.size()) + ";0;"
        + answer.packed;
    return answer;
}

} // namespace
