#pragma once

#include <functional>

class MethodDispatcher;
class PagePort;

// The page port's rows: "setJavascriptInitialized" (the page is ready: recorded on the port, then
// `pageBecameReady` lets the host decide a quit that was waiting), "isDebugMode",
// "hostVerboseLogging" and "hostSensitiveLogging" (each on only in debug mode).
void bindPageStateMethods(MethodDispatcher&, PagePort&, std::function<void()> pageBecameReady);
