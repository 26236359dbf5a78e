/*
 * Forwards two page calls to the file dialogs and returns an empty Value from each; a file
 * selection is left to the callback passed along.
 */
#include "desktop/FileDialogScriptMethods.h"

#include "desktop/PXFileDialogs.h"
#include "script/MethodDispatcher.h"

// Both handlers keep dialogs by reference, so it must outlive them.
void bindFileDialogMethods(MethodDispatcher& methods, PXFileDialogs& dialogs)
{
    methods.bind("getUserSelectedFile", [&dialogs](MethodCall& call) {
        dialogs.getUserSelectedFileWithCompletion(call.callback(0), call.boolean(1));
        return Value();
    });
    methods.bind("saveTextToUserSpecifiedFile", [&dialogs](MethodCall& call) {
        dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(call.string(0), call.stringOrEmpty(1));
        return Value();
    });
}
