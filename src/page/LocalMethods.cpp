#include "page/LocalMethods.h"

#include "bridge/MethodTable.h"
#include "util/Base64.h"
#include "util/GRefPtr.h"
#include "util/Localization.h"

#include <vector>

namespace {

std::optional<std::string> optionalString(GVariant* tuple, size_t index)
{
    GRefPtr<GVariant> maybe = adoptGRef(g_variant_get_child_value(tuple, index));
    GRefPtr<GVariant> inner = adoptGRef(g_variant_get_maybe(maybe.get()));
    if (!inner)
        return std::nullopt;
    gsize length = 0;
    const char* text = g_variant_get_string(inner.get(), &length);
    return std::string(text, length);
}

LocalAnswer getLocalizedString(GVariant* arguments)
{
    auto key = optionalString(arguments, 0);
    std::vector<std::string> strings;
    GRefPtr<GVariant> maybeArray = adoptGRef(g_variant_get_child_value(arguments, 1));
    if (GRefPtr<GVariant> array = adoptGRef(g_variant_get_maybe(maybeArray.get()))) {
        size_t count = g_variant_n_children(array.get());
        strings.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            GRefPtr<GVariant> element = adoptGRef(g_variant_get_child_value(array.get(), i));
            strings.emplace_back(g_variant_get_string(element.get(), nullptr));
        }
    }
    GRefPtr<GVariant> encoding = adoptGRef(g_variant_get_child_value(arguments, 2));
    auto formatted = localizedStringWithKey(key ? *key : std::string(), strings, g_variant_get_double(encoding.get()));
    if (!formatted.succeeded())
        return { { }, "getLocalizedString: " + formatted.error };
    return { Value(std::move(formatted.text)), std::nullopt };
}

LocalAnswer fromOptional(std::optional<std::string> text)
{
    if (!text)
        return { };
    return { Value(std::move(*text)), std::nullopt };
}

} // namespace

LocalAnswer LocalMethods::answer(size_t methodIndex, GVariant* arguments)
{
    auto name = MethodTable::row(methodIndex).scriptName;
    if (name == "getLocalizedString")
        return getLocalizedString(arguments);
    if (name == "base64toString") {
        auto text = optionalString(arguments, 0);
        return text ? fromOptional(base64toString(*text)) : LocalAnswer { };
    }
    if (name == "stringToBase64") {
        auto text = optionalString(arguments, 0);
        return text ? fromOptional(stringToBase64(*text)) : LocalAnswer { };
    }
    // Date and duration formatting arrive with their own work.
    return { { }, MethodTable::notAvailableMessage(name) };
}
