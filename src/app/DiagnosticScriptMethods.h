#pragma once

class MethodDispatcher;
class PageState;

// The page's diagnostics rows: "logOpenScope" and "logCloseScope" (scopes in the host's log,
// opened and closed by identifier; the level is filtered as "logMessage" filters it, with the
// page's debug mode at the time of the call), "addDebugBreadcrumb" (to the crash-report
// client) and "handleJavascriptException" (the page's exception, dumped and raised for the
// exception hook; the page's call returns undefined).
// The scopes the page has open are owned by the bound rows; they live as long as `methods`
// keeps them. Call once per dispatcher.
void bindDiagnosticMethods(MethodDispatcher& methods, const PageState& page);
