#include "app/AppcastReader.h"

#include <gtest/gtest.h>
#include <string>

namespace {

AppcastVerdict read(const std::string& feed, const std::string& running = "4.2.0")
{
    return readAppcast({ reinterpret_cast<const uint8_t*>(feed.data()), feed.size() }, running);
}

std::string feedWith(const std::string& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="http://example.test/update-feed"><channel><title>Plivox Desktop</title>)"
        + items + "</channel></rss>";
}

std::string item(const std::string& version, const std::string& link = "https://plivox.example/download")
{
    return "<item><title>Plivox Desktop " + version + "</title><link>" + link
        + "</link><enclosure url=\"https://plivox.example/pd.tar.gz\" u:version=\"1234\" u:shortVersionString=\""
        + version + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
}

TEST(AppcastReader, DottedVersionsCompareByTheirNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        { "4.2.10", "4.2.9", 1 },
        { "4.2", "4.2.0", 0 },
        { "4.10", "4.9.9", 1 },
        { "3.99", "4", -1 },
        { "007", "7", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = parseDottedVersion(c.a);
        auto b = parseDottedVersion(c.b);
        ASSERT_TRUE(a && b);
        int order = compareVersions(*a, *b);
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
    for (const char* bad : { "", "4.", ".4", "4..2", "4.2b", "v4", "4.-1", "4 .2", "99999999999999999999" })
        EXPECT_FALSE(parseDottedVersion(bad)) << bad;
}

TEST(AppcastReader, OffersOnlyANewerVersionWithAnHttpsPage)
{
    struct Case {
        const char* name;
        std::string feed;
        AppcastVerdict::Outcome outcome;
        const char* version;
    };
    using enum AppcastVerdict::Outcome;
    const Case cases[] = {
        { "newer", feedWith(item("4.3")), NewerVersion, "4.3" },
        { "same", feedWith(item("4.2")), UpToDate, "4.2" },
        { "older", feedWith(item("4.1.9")), UpToDate, "4.1.9" },
        { "newest of several, in any order", feedWith(item("4.2.1") + item("5.0") + item("4.9")), NewerVersion, "5.0" },
        { "an item without a number is skipped", feedWith(item("beta") + item("4.2.5")), NewerVersion, "4.2.5" },
        { "version as an element", feedWith("<item><version>4.4</version><link>https://p.example/</link></item>"),
            NewerVersion, "4.4" },
        { "plain http download page", feedWith(item("4.3", "http://plivox.example/download")), Unreadable, "" },
        { "script download page", feedWith(item("4.3", "javascript:alert(1)")), Unreadable, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
        if (c.outcome != Unreadable) {
            EXPECT_EQ(verdict.newest.version, c.version);
        }
    }
}

TEST(AppcastReader, FeedsWithNothingUsableSayWhy)
{
    struct Case {
        const char* name;
        std::string feed;
        const char* reason;
    };
    const Case cases[] = {
        { "not XML", "<html><body>Bad gateway", "not XML" },
        { "empty", "", "not XML" },
        { "binary", std::string("\x1f\x8b\x08\x00\x00", 5), "not XML" },
        { "cut short", feedWith(item("4.3")).substr(0, 120), "not XML" },
        { "no items", feedWith(""), "no items" },
        { "versions that are not numbers", feedWith(item("4.3-beta") + item("latest")), "version made of numbers" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, AppcastVerdict::Outcome::Unreadable);
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }
}

TEST(AppcastReader, EntitiesAndExternalDocumentsAreNotFollowed)
{
    std::string feed = R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY v SYSTEM "file:///etc/hostname">]>
<rss><channel><item><version>&v;</version><link>https://p.example/</link></item></channel></rss>)";
    auto verdict = read(feed);
    EXPECT_EQ(verdict.outcome, AppcastVerdict::Outcome::Unreadable);
}

} // namespace
