/*
 * Recovers the script value behind an engine exception and makes TypeErrors to report. The GLib
 * API hands out an opaque exception object, so a native function throws it again inside a small
 * script catch, which passes the caught value back in an array. Both makers fall back to a plain
 * string value when the page's own objects get in the way.
 */
#include "page/engine/JSCExceptionValue.h"

#include "util/GUniquePtr.h"

GRefPtr<JSCException> takeException(JSCContext* context)
{
    // The context lends this pointer, so a reference is taken before the clear lets go of its own.
    GRefPtr<JSCException> exception(jsc_context_get_exception(context));
    jsc_context_clear_exception(context);
    return exception;
}

namespace {

void throwAgain(JSCException* exception) noexcept
{
    // Raised on the context of the native call in progress, the exception surfaces in the script
    // that called the thrower.
    jsc_context_throw_exception(jsc_context_get_current(), exception);
}

} // namespace

GRefPtr<JSCValue> exceptionValue(JSCContext* context, JSCException* exception)
{
    if (!exception)
        return nullptr;

    // A native function that throws the exception, called from a script catch that returns what it
    // caught in a one-element array (an empty array if nothing was thrown).
    auto thrower = adoptGRef(jsc_value_new_function(
        context, nullptr, G_CALLBACK(throwAgain), g_object_ref(exception), g_object_unref, G_TYPE_NONE, 0));
    auto catcher = adoptGRef(jsc_context_evaluate(
        context, "(function(thrower) { try { thrower(); } catch (e) { return [e]; } return []; })", -1));
    GRefPtr<JSCValue> caught;
    if (jsc_value_is_function(catcher.get())) {
        auto box = adoptGRef(jsc_value_function_call(catcher.get(), JSC_TYPE_VALUE, thrower.get(), G_TYPE_NONE));
        if (jsc_value_is_array(box.get())) {
            auto length = adoptGRef(jsc_value_object_get_property(box.get(), "length"));
            // The length tells a caught value from none, even when the script threw undefined.
            if (jsc_value_to_int32(length.get()) == 1)
                caught = adoptGRef(jsc_value_object_get_property_at_index(box.get(), 0));
        }
    }
    // The exception keeps a thrown primitive as its wrapper object; the page threw the primitive.
    if (caught && jsc_value_is_object(caught.get())) {
        for (const char* wrapper : { "String", "Number", "Boolean" }) {
            if (!jsc_value_object_is_instance_of(caught.get(), wrapper))
                continue;
            auto primitive = adoptGRef(jsc_value_object_invoke_method(caught.get(), "valueOf", G_TYPE_NONE));
            // The page may have replaced valueOf; if it throws or returns an object, the wrapper
            // is kept.
            if (primitive && !jsc_context_get_exception(context) && !jsc_value_is_object(primitive.get()))
                caught = primitive;
            break;
        }
    }
    // Failures of the steps above must not stay pending for the caller's next check.
    jsc_context_clear_exception(context);
    if (caught)
        return caught;

    GUniquePtr<char> text(jsc_exception_to_string(exception));
    return adoptGRef(jsc_value_new_string(context, text ? text.get() : ""));
}

GRefPtr<JSCValue> makeTypeError(JSCContext* context, const char* message)
{
    auto constructor = adoptGRef(jsc_context_get_value(context, "TypeError"));
    if (jsc_value_is_constructor(constructor.get())) {
        auto error = adoptGRef(jsc_value_constructor_call(constructor.get(), G_TYPE_STRING, message, G_TYPE_NONE));
        // A replaced TypeError may throw or give a non-object; both lead to the string below.
        if (!jsc_context_get_exception(context) && jsc_value_is_object(error.get()))
            return error;
        jsc_context_clear_exception(context);
    }
    GUniquePtr<char> text(g_strconcat("TypeError: ", message, nullptr));
    return adoptGRef(jsc_value_new_string(context, text.get()));
}
