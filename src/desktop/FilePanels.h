#pragma once

#include <functional>
#include <string>

// The desktop's file dialogs and alerts, attached to the host window. They run while the main
// loop goes on; completions come later on the main thread.
class FilePanels {
public:
    // The result code of a dialog the user confirmed; anything else is a cancel.
    static constexpr int OKResult = 1;
    static constexpr int CancelResult = 0;
    // The chosen file's local path (empty when the result is not OK or the file has none).
    using Completion = std::function<void(int result, std::string path)>;

    virtual ~FilePanels() = default;
    // One existing file, no folders, no type filter.
    virtual void runOpenPanel(Completion) = 0;
    // The name field starts with defaultName when there is one, else the dialog's own default.
    virtual void runSavePanel(const std::string* defaultName, Completion) = 0;
    // A modal alert with one button that dismisses it.
    virtual void showAlert(const std::string& message, const std::string& informative, const std::string& button) = 0;
};
