#pragma once

class MethodDispatcher;
class PXAppDelegate;

// "youCanExitNow" (the page's end of the quit handshake) and "getCopyrightText".
void bindShellMethods(MethodDispatcher&, PXAppDelegate&);
