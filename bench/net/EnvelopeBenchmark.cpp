// Reading a 5 MB compressed envelope (digests, inflate, parse) and converting it to plain data
// as the page receives it (JSON text written from the tree), against the raw library costs on
// the same bytes: two MD5 passes, one inflate, one libxml2 parse. Prints the ratio of the
// medians, measured side by side in this run, in wall time and in processor time (the
// digests of a large answer are checked on a second thread).
#include "LargeAnswer.h"
#include "net/PWinapp_Serializer.h"
#include "net/XMLDictionary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <glib.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr int s_rounds = 7;

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    xmlInitParser();
    LargeAnswer answer = makeLargeAnswer();
    const std::string& xml = answer.xml;
    const std::string& packed = answer.packed;
    const std::string& envelope = answer.envelope;
    std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(envelope.data()), envelope.size());

    // Each side is timed up to its result; freeing the results is left out on both.
    size_t chats = 0;
    struct Times {
        std::vector<double> deserialize, total, raw, value, totalProcessor, rawProcessor;
    } times;
    auto ours = [&](bool record) {
        std::optional<std::string> error;
        double processorStart = processorSeconds();
        auto start = std::chrono::steady_clock::now();
        XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse(body, error);
        auto read = std::chrono::steady_clock::now();
        if (!document) {
            std::fprintf(stderr, "envelope refused: %s\n", error ? error->c_str() : "(nil)");
            std::exit(1);
        }
        std::string json = jsonTextWithXMLElement(xmlDocGetRootElement(document.get()));
        auto converted = std::chrono::steady_clock::now();
        double processorEnd = processorSeconds();
        // For comparison only: the same data as a tree of values, which the page does not get.
        Value::Dictionary root = dictionaryWithXMLElement(xmlDocGetRootElement(document.get()));
        auto tree = std::chrono::steady_clock::now();
        if (record) {
            times.deserialize.push_back(std::chrono::duration<double>(read - start).count());
            times.total.push_back(std::chrono::duration<double>(converted - start).count());
            times.totalProcessor.push_back(processorEnd - processorStart);
            times.value.push_back(std::chrono::duration<double>(tree - converted).count());
        }
        chats = root.find("childElements")->asArray()[0].asDictionary().find("childElements")->asArray().size();
    };
    auto raw = [&](bool record) {
        double processorStart = processorSeconds();
        auto start = std::chrono::steady_clock::now();
        std::string digest1 = md5(packed.data(), packed.size());
        std::vector<uint8_t> inflated(xml.size());
        uLongf size = inflated.size();
        uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size());
        std::string digest2 = md5(inflated.data(), size);
        xmlDocPtr document = xmlReadMemory(
            reinterpret_cast<const char*>(inflated.data()), static_cast<int>(size), nullptr, nullptr, 0);
        auto done = std::chrono::steady_clock::now();
        double processorEnd = processorSeconds();
        if (!document || digest1.empty() || digest2.empty())
            std::exit(1);
        if (record) {
            times.raw.push_back(std::chrono::duration<double>(done - start).count());
            times.rawProcessor.push_back(processorEnd - processorStart);
        }
        xmlFreeDoc(document);
    };

    // Freeing is outside both timings. A large request makes the allocator finish its deferred
    // work from those frees (coalescing) here, so neither side pays for the other's garbage;
    // fixed thresholds keep the freed memory mapped, so neither pays page faults for it either.
    auto settle = [] { free(malloc(4 << 20)); };
    ours(false);
    settle();
    raw(false);
    settle();
    for (int round = 0; round < s_rounds; ++round) {
        ours(true);
        settle();
        raw(true);
        settle();
    }
    double rawTime = median(times.raw);
    double ratio = median(times.total) / rawTime;
    std::printf("envelope: %.1f MB compressed, %.1f MB of XML, %zu chats\n", packed.size() / 1048576.0,
        xml.size() / 1048576.0, chats);
    std::printf(
        "envelope: raw library costs (2 x MD5, inflate, libxml2 parse) %.3f s (median of %d)\n", rawTime, s_rounds);
    std::printf("envelope: deserializeResponse %.3f s, ratio %.3f\n", median(times.deserialize),
        median(times.deserialize) / rawTime);
    std::printf("envelope: conversion to the page's JSON text %.3f s (to a tree of values instead: %.3f s)\n",
        median(times.total) - median(times.deserialize), median(times.value));
    std::printf("envelope: processor time %.3f s against %.3f s, ratio %.3f\n", median(times.totalProcessor),
        median(times.rawProcessor), median(times.totalProcessor) / median(times.rawProcessor));
    std::printf("envelope: deserializeResponse + conversion %.3f s, ratio %.3f (target at most 1.25): %s\n",
        median(times.total), ratio, ratio <= 1.25 ? "met" : "NOT MET");
    return 0;
}
