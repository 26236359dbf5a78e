/*
 * Shows the desktop's open and save panels for a script and handles the outcome in the panel's
 * callback. Opening passes a file URL and, if asked for, Base64 contents to the script's
 * completion; saving writes the text and reports only failures, in an alert.
 */
#include "desktop/PXFileDialogs.h"

#include "desktop/FileDialogText.h"
#include "desktop/FilePanels.h"
#include "util/Localization.h"
#include "util/ObjectFormat.h"

PXFileDialogs::PXFileDialogs(FilePanels& panels)
    : m_panels(panels)
{
}

void PXFileDialogs::getUserSelectedFileWithCompletion(const ScriptCallbackRef& completion, bool includeContents)
{
    m_panels.runOpenPanel([completion, includeContents](int result, const std::string& path) {
        std::string location;
        std::string contents;
        if (result == FilePanels::OKResult) {
            location = fileURLForPath(path);
            if (includeContents)
                contents = base64ContentsOfFile(path);
        }
        std::string description
            = objectFormat("getUserSelectedFileWithCompletion completion callback. result=%ld, user selected file %@",
                { FormatArg(static_cast<long>(result)), FormatArg(location) });
        completion->invokeAsyncWithArguments({ Value(location), Value(contents) }, std::move(description));
    });
}

void PXFileDialogs::saveTextFileToUserSpecifiedFileWithDefaultFilename(
    const std::string* defaultFilename, std::string textContents)
{
    std::optional<std::string> name = defaultFilename ? defaultFileNameForSavePanel(*defaultFilename) : std::nullopt;
    // The callback captures the panels and not this, so it does not need this object to exist when
    // the user answers; the panels must.
    FilePanels* panels = &m_panels;
    m_panels.runSavePanel(
        name ? &*name : nullptr, [panels, text = std::move(textContents)](int result, const std::string& path) {
            if (result != FilePanels::OKResult)
                return;
            // Stays empty when the write succeeds. An accepted panel without a path counts as a
            // failure before any write is tried.
            std::optional<std::string> failure = path.empty()
                ? std::optional<std::string>("The chosen location is not a local file.")
                : writeTextFileReplacing(path, text);
            if (failure)
                panels->showAlert(*failure, "There was a problem writing the file.", GetString("general.OK"));
        });
}
