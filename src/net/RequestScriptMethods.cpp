/*
 * Binds two script method names to handlers that unpack the call's positional arguments for the
 * services and return an empty value, leaving results to the callbacks. The services are captured
 * by reference and must outlive the bound handlers.
 */
#include "net/RequestScriptMethods.h"

#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "script/MethodDispatcher.h"

void bindRequestMethods(MethodDispatcher& methods, ScriptRequestService& requests, FileUploadService& uploads)
{
    methods.bind("doXHRRequest", [&requests](MethodCall& call) {
        requests.doXHRToUrl(
            call.stringOrEmpty(0), call.value(1), call.callback(2), call.callback(3), call.stringOrEmpty(4));
        return Value();
    });
    methods.bind("doFormUpload", [&uploads](MethodCall& call) {
        uploads.doFormUploadToUrl(call.stringOrEmpty(0), call.number(1), call.value(2), call.stringOrEmpty(3),
            call.callback(4), call.callback(5));
        return Value();
    });
}
