#include "page/NativeObject.h"

#include "bridge/MethodTable.h"
#include "bridge/ValueVariant.h"
#include "page/LocalMethods.h"
#include "page/engine/PXJSUtil.h"
#include "page/engine/PageLog.h"
#include "page/engine/ValueJSC.h"
#include "util/NativeException.h"

#include <cmath>
#include <limits>

namespace {

struct Binding {
    NativeObjectBackend* backend;
    uint16_t methodIndex;
};

void deleteBinding(gpointer data) noexcept
{
    delete static_cast<Binding*>(data);
}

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

GVariant* stringArgument(JSCValue* value, JSCContext* context)
{
    if (isMissing(value))
        return g_variant_new_maybe(G_VARIANT_TYPE_STRING, nullptr);
    auto text = PXJSUtil::stringWithJSValue(value);
    if (clearException(context) || !text)
        return g_variant_new_maybe(G_VARIANT_TYPE_STRING, nullptr);
    return g_variant_new_maybe(G_VARIANT_TYPE_STRING, newStringVariant(*text));
}

GVariant* numberArgument(JSCValue* value, JSCContext* context)
{
    double number = value ? jsc_value_to_double(value) : std::numeric_limits<double>::quiet_NaN();
    if (clearException(context))
        number = std::numeric_limits<double>::quiet_NaN();
    return g_variant_new_double(number);
}

GVariant* stringArrayArgument(JSCValue* value, JSCContext* context)
{
    auto strings = PXJSUtil::arrayFromWebScriptObject(value);
    clearException(context);
    if (!strings)
        return g_variant_new_maybe(G_VARIANT_TYPE_STRING_ARRAY, nullptr);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (auto& text : *strings)
        g_variant_builder_add_value(&builder, newStringVariant(text));
    return g_variant_new_maybe(G_VARIANT_TYPE_STRING_ARRAY, g_variant_builder_end(&builder));
}

GRefPtr<JSCValue> resultValue(JSCContext* context, const MethodRow& row, const Value& result)
{
    if (row.result == ResultKind::None)
        return adoptGRef(jsc_value_new_undefined(context));
    return jscValueFromValue(context, result);
}

GRefPtr<JSCValue> callMethod(const Binding& binding, GPtrArray* arguments, JSCContext* context)
{
    auto& row = MethodTable::row(binding.methodIndex);
    std::vector<uint32_t> callbackIds;
    auto tuple = NativeObject::marshalArguments(binding.methodIndex, arguments, context, *binding.backend, callbackIds);

    if (row.answeredBy == AnsweredBy::Agent) {
        auto answer = LocalMethods::answer(binding.methodIndex, tuple.get());
        if (answer.scriptException) {
            jsc_context_throw(context, answer.scriptException->c_str());
            return adoptGRef(jsc_value_new_undefined(context));
        }
        return resultValue(context, row, answer.result);
    }

    auto reply = binding.backend->callHost(binding.methodIndex, tuple.get());
    if (!reply.delivered) {
        for (auto id : callbackIds)
            binding.backend->forgetFunction(id);
        std::string message = "__pdNative." + std::string(row.scriptName) + ": " + reply.failure;
        jsc_context_throw(context, message.c_str());
        return adoptGRef(jsc_value_new_undefined(context));
    }
    auto exception = binding.backend->performActions(reply.actions);
    if (exception) {
        jsc_context_throw(context, exception->c_str());
        return adoptGRef(jsc_value_new_undefined(context));
    }
    return resultValue(context, row, reply.result);
}

JSCValue* onCall(GPtrArray* arguments, gpointer data) noexcept
{
    auto* binding = static_cast<Binding*>(data);
    JSCContext* context = jsc_context_get_current();
    try {
        return callMethod(*binding, arguments, context).leakRef();
    } catch (const NativeException& exception) {
        // The exception hook has already reported it to the host.
        pageLog("Native failure in __pdNative." + std::string(MethodTable::row(binding->methodIndex).scriptName) + ": "
            + exception.name() + ": " + exception.reason());
    } catch (const std::exception& exception) {
        pageLog("__pdNative." + std::string(MethodTable::row(binding->methodIndex).scriptName) + " failed: "
            + exception.what());
    } catch (...) {
    }
    jsc_context_throw(context,
        ("__pdNative." + std::string(MethodTable::row(binding->methodIndex).scriptName) + " failed").c_str());
    return jsc_value_new_undefined(context);
}

} // namespace

GRefPtr<GVariant> NativeObject::marshalArguments(size_t methodIndex, GPtrArray* arguments, JSCContext* context,
    NativeObjectBackend& backend, std::vector<uint32_t>& callbackIds)
{
    auto kinds = MethodTable::row(methodIndex).parameters();
    GVariant* items[MethodTable::maxParameters];
    for (size_t i = 0; i < kinds.size(); ++i) {
        JSCValue* value = arguments && i < arguments->len ? JSC_VALUE(g_ptr_array_index(arguments, i)) : nullptr;
        switch (kinds[i]) {
        case ParameterKind::String:
            items[i] = stringArgument(value, context);
            break;
        case ParameterKind::Number:
            items[i] = numberArgument(value, context);
            break;
        case ParameterKind::Boolean:
            items[i] = g_variant_new_boolean(value && jsc_value_to_boolean(value));
            break;
        case ParameterKind::Object: {
            Value converted = valueFromJSCValue(value);
            clearException(context);
            items[i] = g_variant_new_variant(variantFromValue(converted).get());
            break;
        }
        case ParameterKind::StringArray:
            items[i] = stringArrayArgument(value, context);
            break;
        case ParameterKind::Function: {
            uint32_t id = WireProtocol::noCallback;
            if (value && jsc_value_is_function(value)) {
                id = backend.keepFunction(value);
                callbackIds.push_back(id);
            }
            items[i] = g_variant_new_uint32(id);
            break;
        }
        }
    }
    return GRefPtr<GVariant>(g_variant_new_tuple(items, kinds.size()));
}

GRefPtr<JSCValue> NativeObject::create(JSCContext* context, NativeObjectBackend& backend)
{
    auto object = adoptGRef(jsc_value_new_object(context, nullptr, nullptr));
    auto rows = MethodTable::rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string name(rows[i].scriptName);
        auto function = adoptGRef(jsc_value_new_function_variadic(context, name.c_str(), G_CALLBACK(onCall),
            new Binding { &backend, static_cast<uint16_t>(i) }, deleteBinding, JSC_TYPE_VALUE));
        jsc_value_object_define_property_data(object.get(), name.c_str(), JSC_VALUE_PROPERTY_ENUMERABLE, function.get());
    }
    return object;
}

void NativeObject::install(JSCContext* context, NativeObjectBackend& backend)
{
    auto object = create(context, backend);
    auto global = adoptGRef(jsc_context_get_global_object(context));
    jsc_value_object_define_property_data(global.get(), propertyName, JSC_VALUE_PROPERTY_ENUMERABLE, object.get());
}
