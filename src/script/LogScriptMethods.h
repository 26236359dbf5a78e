#pragma once

class MethodDispatcher;
class PageState;

// The log's row, "logMessage". The log sits below the script layer (it may not see a method
// call), so its row is bound here, the lowest folder that sees both; the line's fate is the
// log's own (logPageLine), filtered by the page's debug mode at the time of the call.
void bindLogMethods(MethodDispatcher&, const PageState&);
