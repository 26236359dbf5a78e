#pragma once

#include <optional>
#include <string>
#include <string_view>

// The release channel of the build ("PXReleaseType" of the bundle information) and what it
// decides: the update feed and the version shown in the about box and the copyright text.
enum class ReleaseType { Alpha = 0, Beta = 1, Public = 2, Unknown = 3 };

// The bundle's "PXReleaseType", or none when it is missing or empty.
std::optional<std::string> getReleaseTypeString();
ReleaseType getReleaseType();
// Exact and case-sensitive: "Alpha", "Beta", "Public"; anything else is Unknown.
ReleaseType releaseTypeFromString(const std::optional<std::string>&);
// "alpha", "beta" or "stable"; Unknown reads the alpha feed.
std::string_view feedBuildType(ReleaseType);

// https://<host>/appcast-pdfm.php?product=pdfmautoupdate&platform=<platform>&buildtype=<type>
// The host and the platform are settings of the build (updateServerHost, updatePlatform).
std::string updateFeedURL(std::string_view host, std::string_view platform, ReleaseType);
std::string_view updateServerHost();
std::string_view updatePlatform();

// "Plivox Desktop <version>-<channel> <copyright>", e.g. "Plivox Desktop 4.2-Beta C"; the parts
// that are missing are left out with their separator.
std::string copyrightText(
    const std::string& version, const std::optional<std::string>& releaseType, const std::string& copyright);
