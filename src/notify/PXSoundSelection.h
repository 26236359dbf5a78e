#pragma once

#include "notify/SoundPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SoundPanelFactory;
class SoundPlayback;

// The sound chooser: one panel at a time over the system and the user's sound folders, only
// "wav" and "aiff" files, not modal. Choosing answers the file's bare name; cancelling answers
// the sound the page had. Selecting a file plays it, so the user hears it before choosing.
class PXSoundSelection final : public SoundPanel::Delegate {
public:
    using Completion = std::function<void(const std::string* soundName)>;

    PXSoundSelection(SoundPanelFactory&, std::string userSoundsFolder, std::string systemSoundsFolder,
        SoundPlayback* preview = nullptr);
    ~PXSoundSelection() override;

    // A panel already open is closed without an answer and a new one opened.
    void getUserSelectedSound(const std::string* soundFile, const std::string& message, Completion);
    void close();
    bool isOpen() const { return m_panel != nullptr; }

    bool isValidDirectoryURL(const std::string& path) const;
    static bool isValidFileURL(const std::string& path);
    // Two folder locations are the same folder when their paths are equal as text.
    static bool url(const std::string& first, const std::string& second) { return first == second; }

    // SoundPanel::Delegate
    bool shouldEnableURL(const std::string& path) override;
    void didSelectURL(const std::string& path) override;
    bool validateURL(const std::string& path) override;
    void didEnd(SoundPanel::Result, const std::string& path) override;

private:
    SoundPanelFactory& m_factory;
    std::string m_userSoundsFolder;
    std::string m_systemSoundsFolder;
    SoundPlayback* m_preview;
    std::unique_ptr<SoundPanel> m_panel;
    Completion m_completion;
    std::optional<std::string> m_soundFile;
};
