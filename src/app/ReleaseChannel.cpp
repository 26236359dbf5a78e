#include "app/ReleaseChannel.h"

#include "app/Bundle.h"

#ifndef PX_UPDATE_SERVER_HOST
#error "PX_UPDATE_SERVER_HOST is a build setting (src/app/CMakeLists.txt)"
#endif
#ifndef PX_UPDATE_PLATFORM
#error "PX_UPDATE_PLATFORM is a build setting (src/app/CMakeLists.txt)"
#endif

std::optional<std::string> getReleaseTypeString()
{
    std::string value = Bundle::main().infoString("PXReleaseType");
    if (value.empty())
        return std::nullopt;
    return value;
}

ReleaseType getReleaseType()
{
    return releaseTypeFromString(getReleaseTypeString());
}

ReleaseType releaseTypeFromString(const std::optional<std::string>& value)
{
    if (!value)
        return ReleaseType::Unknown;
    if (*value == "Alpha")
        return ReleaseType::Alpha;
    if (*value == "Beta")
        return ReleaseType::Beta;
    if (*value == "Public")
        return ReleaseType::Public;
    return ReleaseType::Unknown;
}

std::string_view feedBuildType(ReleaseType type)
{
    switch (type) {
    case ReleaseType::Public:
        return "stable";
    case ReleaseType::Beta:
        return "beta";
    case ReleaseType::Alpha:
    case ReleaseType::Unknown:
        // Leaves the switch for the alpha return below, which a value outside the enum would reach
        // too.
        break;
    }
    return "alpha";
}

std::string updateFeedURL(std::string_view host, std::string_view platform, ReleaseType type)
{
    // The parts are appended as they are, without percent-encoding, so the host and the platform
    // must already be valid in a URL.
    std::string url = "https://";
    url += host;
    url += "/appcast-pdfm.php?product=pdfmautoupdate&platform=";
    url += platform;
    url += "&buildtype=";
    url += feedBuildType(type);
    return url;
}

std::string_view updateServerHost()
{
    return PX_UPDATE_SERVER_HOST;
}

std::string_view updatePlatform()
{
    return PX_UPDATE_PLATFORM;
}

std::string copyrightText(
    const std::string& version, const std::optional<std::string>& releaseType, const std::string& copyright)
{
    std::string text = "Plivox Desktop";
    // One of the two parts is enough: "4.2" without a channel gives "Plivox Desktop 4.2", and
    // "Beta" without a version gives "Plivox Desktop Beta", with no hyphen.
    if (!version.empty() || releaseType) {
        text += " " + version;
        if (releaseType)
            text += (version.empty() ? "" : "-") + *releaseType;
    }
    if (!copyright.empty())
        text += " " + copyright;
    return text;
}
