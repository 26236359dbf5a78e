#pragma once

#include <string>

// An open sound chooser. It lists sound files only; what it offers and accepts is its
// delegate's decision.
class SoundPanel {
public:
    enum class Result { Cancel = 0, OK = 1 };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool shouldEnableURL(const std::string& path) = 0;
        // The user selected a file (not yet chosen).
        virtual void didSelectURL(const std::string& path) = 0;
        virtual bool validateURL(const std::string& path) = 0;
        // The panel's last call: the chosen file with OK, nothing with Cancel.
        virtual void didEnd(Result, const std::string& path) = 0;
    };

    virtual ~SoundPanel() = default;
    // Closes it without calling didEnd.
    virtual void close() = 0;
};
