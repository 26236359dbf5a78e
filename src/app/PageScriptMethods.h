#pragma once

class MethodDispatcher;
class PXAppDelegate;

// The rows the delegate answers from its own state: the page's readiness, debug mode and
// logging switches, the badge, the window's focus, the browser and the clipboard.
void bindPageMethods(MethodDispatcher&, PXAppDelegate&);

// The page's lines for the host's log, filtered by level and debug mode.
void bindLogMethods(MethodDispatcher&, PXAppDelegate&);
