#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads an update feed: an RSS document whose items each offer one version. An item's version
// is, by local name in any namespace, its "shortVersionString" element or enclosure attribute,
// else its "version" element or enclosure attribute; its download page is its "link" element,
// else the enclosure's "url". Only dotted numbers count as versions (4, 4.2, 4.2.10).
//
// A feed with a document type declaration is refused before its declarations are read: a feed
// has no use for one, and its entities are how a few kilobytes become a gigabyte of text. Texts
// taken from a feed are bounded: a longer version is not a version, a longer download page is
// not usable, a longer title is cut.
struct AppcastItem {
    static constexpr size_t maxTitleBytes = 256;
    static constexpr size_t maxVersionBytes = 64;
    static constexpr size_t maxDownloadPageBytes = 2048;

    std::string title;
    std::string version;
    std::string downloadPage; // https only
};

// A version as its numbers, or none when it is not a dotted list of decimal numbers.
std::optional<std::vector<uint64_t>> parseDottedVersion(std::string_view);
// <0, 0, >0 as a is older than, the same as or newer than b; missing numbers count as 0.
int compareVersions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

struct AppcastVerdict {
    enum class Outcome { NewerVersion, UpToDate, Unreadable };
    Outcome outcome { Outcome::Unreadable };
    AppcastItem newest; // NewerVersion: the newest item
    std::string reason; // Unreadable: why, for the log
    std::string note; // what was cut from the newest item, for the log; usually empty
};

// The verdict for a feed's bytes against the running version. A feed that is not XML, declares
// a document type, has no items, or whose items carry no usable version is Unreadable; items
// without a usable version are skipped when others have one.
AppcastVerdict readAppcast(std::span<const uint8_t> feed, std::string_view runningVersion);
