#pragma once

#include "script/ScriptCallback.h"

#include <string>

class FilePanels;

// "getUserSelectedFile" and "saveTextToUserSpecifiedFile": the page asks, the user chooses in
// the desktop's dialog, and the answer comes later.
class PXFileDialogs {
public:
    explicit PXFileDialogs(FilePanels&);

    // completion gets (file URL, contents as line-broken Base64 or ""), ("", "") on cancel.
    void getUserSelectedFileWithCompletion(const ScriptCallbackRef& completion, bool includeContents);
    // Writes textContents as UTF-8 where the user says; a failed write shows an alert, and the
    // page is told nothing either way.
    void saveTextFileToUserSpecifiedFileWithDefaultFilename(
        const std::string* defaultFilename, std::string textContents);

private:
    FilePanels& m_panels;
};
