// The delegate's server requests: the page's form posts and file uploads.
#include "app/PXAppDelegate.h"

#include "bridge/HostBridge.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"

// Makes the two network services and then binds the page's methods to them. Both methods return an
// empty Value at once, so a request's outcome can reach the page only through the callbacks it
// passed.
void PXAppDelegate::bindServerRequestMethods()
{
    m_scriptRequests = std::make_unique<ScriptRequestService>();
    m_fileUploads = std::make_unique<FileUploadService>();

    auto& methods = m_hostBridge->methods();
    methods.bind("doXHRRequest", [this](MethodCall& call) {
        m_scriptRequests->doXHRToUrl(call.stringOrEmpty(0), call.value(1), call.callback(2), call.callback(3), call.stringOrEmpty(4));
        return Value();
    });
    methods.bind("doFormUpload", [this](MethodCall& call) {
        // Arguments 4 and 5 are the callbacks here, against 2 and 3 above.
        m_fileUploads->doFormUploadToUrl(call.stringOrEmpty(0), call.number(1), call.value(2), call.stringOrEmpty(3),
            call.callback(4), call.callback(5));
        return Value();
    });
}
