/*
 * Answers a call from its already converted arguments alone, choosing the computation by the row's
 * script name. Each branch reads arguments by fixed position and type, so they must have been
 * collected for the same row, or std::get throws. The outcome is a value, a default LocalAnswer
 * when there is no text to return, or a scriptException that callMethod throws in the page.
 */
#include "page/LocalMethods.h"

#include "util/Base64.h"
#include "util/DateFormatting.h"
#include "util/Localization.h"
#include "wire/MethodTable.h"

namespace {

const std::optional<std::string>& stringAt(const AgentArguments& arguments, size_t index)
{
    return std::get<std::optional<std::string>>(arguments.at(index));
}

LocalAnswer getLocalizedString(const AgentArguments& arguments)
{
    static const std::vector<std::string> s_none;
    auto& key = stringAt(arguments, 0);
    auto& strings = std::get<std::optional<std::vector<std::string>>>(arguments.at(1));
    // A key that was not passed is looked up as empty text and a missing array as an empty list,
    // so neither stops the lookup.
    auto formatted = localizedStringWithKey(key ? std::string_view(*key) : std::string_view(),
        strings ? *strings : s_none, std::get<double>(arguments.at(2)));
    if (!formatted.succeeded())
        return { {}, "getLocalizedString: " + formatted.error };
    return { Value(std::move(formatted.text)), std::nullopt };
}

LocalAnswer fromOptional(std::optional<std::string> text)
{
    // A failed conversion leaves both fields at their defaults, so the page sees the default Value
    // and no exception.
    if (!text)
        return {};
    return { Value(std::move(*text)), std::nullopt };
}

} // namespace

LocalAnswer LocalMethods::answer(size_t methodIndex, const AgentArguments& arguments)
{
    auto name = MethodTable::row(methodIndex).scriptName;
    if (name == "getLocalizedString")
        return getLocalizedString(arguments);
    if (name == "base64toString") {
        auto& text = stringAt(arguments, 0);
        return text ? fromOptional(base64toString(*text)) : LocalAnswer {};
    }
    if (name == "stringToBase64") {
        auto& text = stringAt(arguments, 0);
        return text ? fromOptional(stringToBase64(*text)) : LocalAnswer {};
    }
    if (name == "formatDateTime") {
        // The page gets null for a text that is no date.
        auto& text = stringAt(arguments, 0);
        auto formatted = text ? formatDateTime(*text, std::get<double>(arguments.at(1))) : std::nullopt;
        return { formatted ? Value(std::move(*formatted)) : Value::null(), std::nullopt };
    }
    if (name == "formatSeconds")
        return { Value(formatSeconds(std::get<double>(arguments.at(0)), std::get<double>(arguments.at(1)))),
            std::nullopt };
    // Reached by a row that has no branch above; the message becomes a script exception.
    return { {}, MethodTable::notAvailableMessage(name) };
}
