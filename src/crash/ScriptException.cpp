/*
 * Carries an exception from the page into the native failure path. The description is first cut to
 * size, then the message is picked and the dump made from the cut copy, and the joined dump is
 * raised as a native failure. The order matters: picking or dumping first would work on data of
 * unbounded size from the page.
 */
#include "crash/ScriptException.h"

#include "crash/Breadcrumbs.h"
#include "log/DiagnosticDumps.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/ScopedLogMessage.h"
#include "util/NativeException.h"

#include <vector>

namespace {

const std::string* textIn(const Value* value)
{
    return value && value->isString() ? &value->asString() : nullptr;
}

// The budget is shared by reference across the whole recursion, and containers cost one like other
// values. With a budget of 3, the array [1, 2, 3, 4] takes one for itself and one each for 1 and
// 2, and ends as [1, 2, "… (more left out)"].
Value bounded(const Value& value, const ScriptExceptionLimits& limits, size_t& budget, size_t depth)
{
    // The loops below check the budget before they recurse, so this is reached only when the limit
    // itself is 0.
    if (budget == 0)
        return {};
    --budget;
    // The outermost value has depth 0. Plain values at the limit are kept, because only containers
    // can nest further.
    if (depth >= limits.maxDepth && (value.isArray() || value.isDictionary()))
        return Value("… (nested too deep)");
    switch (value.type()) {
    case Value::Type::String:
        if (value.asString().size() > limits.maxTextBytes)
            return Value(truncatedUTF8(value.asString(), limits.maxTextBytes) + "… ("
                + std::to_string(value.asString().size()) + " bytes in all)");
        return value;
    case Value::Type::Array: {
        Value::Array result;
        for (const auto& element : value.asArray()) {
            if (budget == 0) {
                result.emplace_back("… (more left out)");
                break;
            }
            result.push_back(bounded(element, limits, budget, depth + 1));
        }
        return Value(std::move(result));
    }
    case Value::Type::Dictionary: {
        Value::Dictionary result;
        for (const auto& [key, entry] : value.asDictionary()) {
            if (budget == 0) {
                result.append("…", Value("(more left out)"));
                break;
            }
            // Keys come from the page as well, so they are cut like texts, though without a note
            // of their full length.
            result.append(truncatedUTF8(key, limits.maxTextBytes), bounded(entry, limits, budget, depth + 1));
        }
        return Value(std::move(result));
    }
    case Value::Type::Bytes:
        return Value(std::to_string(value.asBytes().size()) + " bytes");
    default:
        return value;
    }
}

} // namespace

// An empty text still counts as found and ends the search. Entries that are missing or not strings
// fall through to the next choice.
std::optional<std::string> scriptExceptionMessage(const Value& description)
{
    if (!description.isDictionary())
        return std::nullopt;
    const auto& d = description.asDictionary();
    const Value* exceptionObject = d.find("exceptionObject");
    if (exceptionObject && exceptionObject->isDictionary()) {
        if (auto* message = textIn(exceptionObject->asDictionary().find("message")))
            return *message;
    }
    if (auto* context = textIn(d.find("contextDescription")))
        return *context;
    if (auto* errorMessage = textIn(d.find("errorMessage")))
        return *errorMessage;
    if (auto* text = textIn(exceptionObject))
        return *text;
    return std::nullopt;
}

Value boundedScriptException(const Value& description, ScriptExceptionLimits limits)
{
    size_t budget = limits.maxElements;
    return bounded(description, limits, budget, 0);
}

void handleJavascriptException(const Value& description, LastLogRing& ring)
{
    // Until the method is left, by the raise below too.
    ScopedIncrementer suspension(ring.suspensions());
    // Declared outside the try block because the raise below needs them after the log scope has
    // closed.
    std::vector<std::string> lines;
    std::optional<std::string> message;
    try {
        auto scope = ScopedLogMessage::newWithMsg("handleJavascriptException:");
        // Both sides by reference: a conditional with a temporary on one side would copy the
        // page's whole object, recursively, before it is cut down to size.
        const Value none { Value::Dictionary {} };
        // A description that is not a dictionary becomes an empty one, so the failure is still
        // raised, as "(unspecified)".
        Value d = boundedScriptException(description.isDictionary() ? description : none);
        message = scriptExceptionMessage(d);
        debugDumpObject(d, "JSThrownException", "", lines);
    } catch (...) {
        Log::msg("An exception was raised from Javascript, but the native handler crashed when unpacking the details");
        throw;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            joined += '\n';
        joined += lines[i];
    }
    raiseNativeException("JSException: " + message.value_or("(unspecified)"),
        "An exception was raised from javascript.", { { "JSExceptionInfo", Value(std::move(joined)) } });
}
