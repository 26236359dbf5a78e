/*
 * Packs four strings into one GVariant tuple and unpacks them, refusing another tuple type or an
 * empty socket path, token or HTML folder; an empty strings folder is accepted.
 */
#include "wire/AgentConfiguration.h"

#include "wire/ValueVariant.h"

namespace {

constexpr const char* s_type = "(ssss)";

} // namespace

GRefPtr<GVariant> AgentConfiguration::toVariant() const
{
    return GRefPtr<GVariant>(g_variant_new("(@s@s@s@s)", newStringVariant(socketPath), newStringVariant(token),
        newStringVariant(htmlFolder), newStringVariant(stringsFolder)));
}

std::optional<AgentConfiguration> AgentConfiguration::fromVariant(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(s_type)))
        return std::nullopt;
    const char* fields[4] = {};
    // The & form lends pointers into variant; the aggregate below copies the text, in the struct's
    // field order.
    g_variant_get(variant, "(&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3]);
    AgentConfiguration configuration { fields[0], fields[1], fields[2], fields[3] };
    if (configuration.socketPath.empty() || configuration.token.empty() || configuration.htmlFolder.empty())
        return std::nullopt;
    return configuration;
}
