#pragma once

#include <functional>
#include <string>

class MethodDispatcher;

// What the shell's rows ask of the host.
struct ShellRequests {
    std::function<void()> youCanExitNow; // the page's end of the quit handshake
    std::function<std::string()> copyrightText;
};

// "youCanExitNow" and "getCopyrightText".
void bindShellMethods(MethodDispatcher&, const ShellRequests&);
