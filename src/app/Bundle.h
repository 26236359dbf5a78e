#pragma once

#include "util/Value.h"

#include <optional>
#include <string>

// The application's resource bundle: share/plivox-desktop/ beside the executable's bin/
// (the build tree has the same layout), or the folder named by PLIVOX_RESOURCES.
class Bundle {
public:
    static const Bundle& main(); // NOLINT(bugprone-exception-escape): not the program's main

    explicit Bundle(std::string resourcesPath);

    const std::string& resourcesPath() const { return m_resourcesPath; }
    // Full path of a resource, or nothing when the file is not there or not readable.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& subdirectory) const;
    // A text value of Info.json ("CFBundleShortVersionString", ...), empty when absent.
    std::string infoString(const std::string& key) const;
    // The web-process extension folder that belongs to this executable.
    static std::string extensionDirectory();
    // Where this executable is installed, read once (main asks first thing, before a package
    // upgrade can replace the file, after which /proc/self/exe names a deleted one).
    static std::string executablePath();

private:
    std::string m_resourcesPath;
    Value::Dictionary m_info;
};
