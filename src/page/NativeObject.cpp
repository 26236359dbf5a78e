/*
 * Turns a page's call on a __pdNative function into typed arguments, gets the answer and converts
 * it back to a script value. Each function carries a Binding with its row index, and that row
 * decides how arguments are read, who answers and whether a result is returned. onCall enters
 * callMethod behind a boundary; callMethod collects the arguments, then asks LocalMethods or packs
 * them for the backend. After a host call the reply's actions run before the page gets its result.
 * collectArguments and argumentsVariant must agree on the C++ type stored for each parameter kind.
 */
#include "page/NativeObject.h"

#include "page/LocalMethods.h"
#include "page/engine/PXJSUtil.h"
#include "page/engine/PageBoundary.h"
#include "page/engine/ScriptText.h"
#include "page/engine/ValueJSC.h"
#include "util/SaturatingInteger.h"
#include "wire/MethodTable.h"
#include "wire/ValueVariant.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Each script function owns one of these and frees it through deleteBinding. The backend is only
// borrowed.
struct Binding {
    NativeObjectBackend* backend;
    uint16_t methodIndex;
};

void deleteBinding(gpointer data) noexcept
{
    delete static_cast<Binding*>(data);
}

// The null pointer stands for an argument beyond the end of the call, which is treated like an
// explicit undefined or null.
bool isMissing(JSCValue* value)
{
    return !value || jsc_value_is_undefined(value) || jsc_value_is_null(value);
}

// A conversion may run page code (toString, valueOf) that throws: the argument then counts as
// not passed, and the exception does not leak into the caller.
bool clearException(JSCContext* context)
{
    if (!jsc_context_get_exception(context))
        return false;
    jsc_context_clear_exception(context);
    return true;
}

// Primitive strings and numbers, the common case, take no detour through page code.
std::optional<std::string> stringArgument(JSCValue* value, JSCContext* context)
{
    if (!value)
        return std::nullopt;
    if (jsc_value_is_string(value))
        return textOfScriptString(value);
    if (isMissing(value))
        return std::nullopt;
    auto text = PXJSUtil::stringWithJSValue(value);
    if (clearException(context))
        return std::nullopt;
    return text;
}

// NaN marks a number that was not passed or whose conversion threw. Script rules apply to the
// rest: "12" gives 12, undefined gives NaN, but an explicit null gives 0, so null differs here
// from leaving the argument out.
double numberArgument(JSCValue* value, JSCContext* context)
{
    if (!value)
        return std::numeric_limits<double>::quiet_NaN();
    if (jsc_value_is_number(value))
        return jsc_value_to_double(value);
    double number = jsc_value_to_double(value);
    return clearException(context) ? std::numeric_limits<double>::quiet_NaN() : number;
}

std::optional<std::vector<std::string>> stringArrayArgument(JSCValue* value, JSCContext* context)
{
    if (!value || isMissing(value))
        return std::nullopt;
    auto strings = PXJSUtil::arrayFromWebScriptObject(value);
    // Unlike stringArgument, a page exception does not discard the result: whatever the conversion
    // returned is still used.
    clearException(context);
    return strings;
}

GRefPtr<JSCValue> resultValue(JSCContext* context, const MethodRow& row, const Value& result)
{
    // A row declared without a result gives undefined even if the answer carries a value.
    if (row.result == ResultKind::None)
        return adoptGRef(jsc_value_new_undefined(context));
    return jscValueFromValue(context, result);
}

GRefPtr<JSCValue> callMethod(const Binding& binding, GPtrArray* arguments, JSCContext* context)
{
    auto& row = MethodTable::row(binding.methodIndex);
    std::vector<uint32_t> callbackIds;
    // Page functions are kept by the backend during this step, before the call is made, and
    // callbackIds records them so that they can be dropped if the call fails.
    auto collected
        = NativeObject::collectArguments(binding.methodIndex, arguments, context, *binding.backend, callbackIds);

    if (row.answeredBy == AnsweredBy::Agent) {
        auto answer = LocalMethods::answer(binding.methodIndex, collected);
        if (answer.scriptException) {
            jsc_context_throw(context, answer.scriptException->c_str());
            return adoptGRef(jsc_value_new_undefined(context));
        }
        return resultValue(context, row, answer.result);
    }

    auto tuple = NativeObject::argumentsVariant(binding.methodIndex, collected);
    auto reply = binding.backend->callHost(binding.methodIndex, tuple.get());
    if (!reply.delivered) {
        // The host will not release ids it never received, so without this loop the page's
        // functions would stay in the backend.
        for (auto id : callbackIds)
            binding.backend->forgetFunction(id);
        std::string message = "__pdNative." + std::string(row.scriptName) + ": " + reply.failure;
        jsc_context_throw(context, message.c_str());
        return adoptGRef(jsc_value_new_undefined(context));
    }
    // Actions come first because one of them may raise a script exception, which then replaces the
    // result.
    auto exception = binding.backend->performActions(reply.actions);
    if (exception) {
        jsc_context_throw(context, exception->c_str());
        return adoptGRef(jsc_value_new_undefined(context));
    }
    return resultValue(context, row, reply.result);
}

// The engine calls this through a C callback and it is noexcept, so a C++ exception that got out
// would end the process. The boundary below stops it and the page gets a script exception instead.
JSCValue* onCall(GPtrArray* arguments, gpointer data) noexcept
{
    auto* binding = static_cast<Binding*>(data);
    JSCContext* context = jsc_context_get_current();
    // Built without allocating: the failure it names may be the lack of memory.
    auto name = MethodTable::row(binding->methodIndex).scriptName;
    char place[96];
    // The precision is needed because a string_view need not end in a null character. The prefix
    // takes 11 characters, so up to 84 of the name fit before snprintf cuts it.
    snprintf(place, sizeof place, "__pdNative.%.*s", static_cast<int>(name.size()), name.data());
    bool answered = false;
    JSCValue* result = atPageBoundary(
        place,
        [&] {
            // The reference is given up here because the engine takes over the returned value.
            JSCValue* value = callMethod(*binding, arguments, context).leakRef();
            // Set only once callMethod has returned, so the flag, not the pointer, tells an answer
            // from the boundary's fallback.
            answered = true;
            return value;
        },
        static_cast<JSCValue*>(nullptr));
    if (answered)
        return result;
    // The page's call fails as a script exception; the native side has already logged why.
    char message[112];
    // At most 95 characters of place plus the 7 of " failed" and the terminator need 103 bytes, so
    // this fits.
    snprintf(message, sizeof message, "%s failed", place);
    jsc_context_throw(context, message);
    return jsc_value_new_undefined(context);
}

} // namespace

AgentArguments NativeObject::collectArguments(size_t methodIndex, GPtrArray* arguments, JSCContext* context,
    NativeObjectBackend& backend, std::vector<uint32_t>& callbackIds)
{
    auto kinds = MethodTable::row(methodIndex).parameters();
    AgentArguments collected;
    collected.reserve(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The row sets how many arguments are read: with two kinds and three values the third is
        // ignored, and with one value the second is null and takes its kind's form for a missing
        // argument.
        JSCValue* value = arguments && i < arguments->len ? JSC_VALUE(g_ptr_array_index(arguments, i)) : nullptr;
        switch (kinds[i]) {
        case ParameterKind::String:
            collected.emplace_back(stringArgument(value, context));
            break;
        case ParameterKind::Number:
            collected.emplace_back(numberArgument(value, context));
            break;
        case ParameterKind::Boolean:
            // The number conversion cut to the type, as for integers (not truthiness): "0", []
            // and 0.5 are false, "1" and [1] true.
            collected.emplace_back(saturatingInteger(numberArgument(value, context)) != 0);
            break;
        case ParameterKind::Object: {
            Value converted = valueFromJSCValue(value);
            clearException(context);
            collected.emplace_back(std::move(converted));
            break;
        }
        case ParameterKind::StringArray:
            collected.emplace_back(stringArrayArgument(value, context));
            break;
        case ParameterKind::Function: {
            // Anything but a function sends this id. It still fills its place in the arguments but
            // is not added to callbackIds, as there is nothing to forget.
            uint32_t id = WireProtocol::noCallback;
            if (value && jsc_value_is_function(value)) {
                id = backend.keepFunction(value);
                callbackIds.push_back(id);
            }
            collected.emplace_back(id);
            break;
        }
        }
    }
    return collected;
}

// Expects arguments collected for the same methodIndex: too few make at() throw, and a different
// type at a position makes std::get throw.
GRefPtr<GVariant> NativeObject::argumentsVariant(size_t methodIndex, const AgentArguments& collected)
{
    auto kinds = MethodTable::row(methodIndex).parameters();
    // Filled without a bounds check, so maxParameters must cover the longest row.
    GVariant* items[MethodTable::maxParameters];
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto& argument = collected.at(i);
        switch (kinds[i]) {
        case ParameterKind::String: {
            auto& text = std::get<std::optional<std::string>>(argument);
            // Absent text stays distinct from empty text on the wire.
            items[i] = WireProtocol::stringArgument(text ? std::optional<std::string_view>(*text) : std::nullopt);
            break;
        } break;
        case ParameterKind::Number:
            items[i] = g_variant_new_double(std::get<double>(argument));
            break;
        case ParameterKind::Boolean:
            items[i] = g_variant_new_boolean(std::get<bool>(argument));
            break;
        case ParameterKind::Object:
            // The box takes its own reference, so the temporary from variantFromValue may go at
            // the end of the statement.
            items[i] = g_variant_new_variant(variantFromValue(std::get<Value>(argument)).get());
            break;
        case ParameterKind::StringArray: {
            auto& strings = std::get<std::optional<std::vector<std::string>>>(argument);
            GVariant* array = nullptr;
            if (strings) {
                GVariantBuilder builder;
                // The full type is given up front so that an empty list can still be ended as an
                // empty array.
                g_variant_builder_init(&builder, G_VARIANT_TYPE("aas"));
                for (auto& text : *strings)
                    g_variant_builder_add_value(&builder, newTextVariant(text));
                array = g_variant_builder_end(&builder);
            }
            // No list becomes "nothing", while an empty list becomes a present, empty array. The
            // type must be named because a null child cannot supply it.
            items[i] = g_variant_new_maybe(G_VARIANT_TYPE("aas"), array);
            break;
        }
        case ParameterKind::Function:
            items[i] = g_variant_new_uint32(std::get<uint32_t>(argument));
            break;
        }
    }
    // The tuple takes over the floating items, so they are not released one by one. A row without
    // parameters gives the empty tuple.
    return GRefPtr<GVariant>(g_variant_new_tuple(items, kinds.size()));
}

GRefPtr<GVariant> NativeObject::marshalArguments(size_t methodIndex, GPtrArray* arguments, JSCContext* context,
    NativeObjectBackend& backend, std::vector<uint32_t>& callbackIds)
{
    return argumentsVariant(methodIndex, collectArguments(methodIndex, arguments, context, backend, callbackIds));
}

GRefPtr<JSCValue> NativeObject::create(JSCContext* context, NativeObjectBackend& backend)
{
    auto object = adoptGRef(jsc_value_new_object(context, nullptr, nullptr));
    auto rows = MethodTable::rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string name(rows[i].scriptName);
        // Variadic, so the page may pass any number of values and collectArguments sorts them out.
        // The index stored here must be the row's own position, since onCall and the wire both use
        // it to find the method.
        auto function = adoptGRef(jsc_value_new_function_variadic(context, name.c_str(), G_CALLBACK(onCall),
            new Binding { &backend, static_cast<uint16_t>(i) }, deleteBinding, JSC_TYPE_VALUE));
        // Enumerable but neither writable nor configurable, so page code cannot swap a single
        // function either.
        jsc_value_object_define_property_data(
            object.get(), name.c_str(), JSC_VALUE_PROPERTY_ENUMERABLE, function.get());
    }
    return object;
}

void NativeObject::install(JSCContext* context, NativeObjectBackend& backend)
{
    auto object = create(context, backend);
    auto global = adoptGRef(jsc_context_get_global_object(context));
    jsc_value_object_define_property_data(global.get(), propertyName, JSC_VALUE_PROPERTY_ENUMERABLE, object.get());
}
