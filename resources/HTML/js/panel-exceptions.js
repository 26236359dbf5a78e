// The page's exceptions and the crash reports: hand one over the way the hosted application does
// (caught, handed to the host, which logs and reports it and returns), breadcrumbs, and the last
// report the error-reporting service accepted (the host hands it to this page).
pxPanels.add("Exceptions and crash reports", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;

  // What the hosted application does with an exception it caught: the host dumps and reports it;
  // the call never throws back into the page.
  window.pxRaiseScriptException = function (message) {
    try {
      throw new Error(message);
    } catch (exception) {
      var answer = n.handleJavascriptException({
        exceptionObject: { message: exception.message, name: exception.name, stack: String(exception.stack || "") },
        contextDescription: "Diagnostics panel",
        errorMessage: exception.message
      });
      pxConsole.show("info", "handed to the host: " + exception.message);
      return "returned " + String(answer);
    }
  };

  pxUI.row(body, "Script exception", [pxUI.input("message", "Something broke in the chat list")],
    "handleJavascriptException()", function (message) { return window.pxRaiseScriptException(message); });
  pxUI.row(body, "Breadcrumb", [pxUI.input("message", "opened chat 42")],
    "addDebugBreadcrumb()", function (message) { return n.addDebugBreadcrumb(message); });

  var lastReport = null;
  window.pxShowLastReportSent = function (json) {
    lastReport = json;
    pxConsole.show("info", "a crash report was sent (" + json.length + " characters)");
  };
  var shown = pxUI.el("pre", { "class": "report" });
  pxUI.row(body, "Last report sent", [], "Show", function () {
    if (lastReport === null) {
      shown.textContent = "";
      return "none sent while this page was open";
    }
    try {
      shown.textContent = JSON.stringify(JSON.parse(lastReport), null, 2);
    } catch (e) {
      shown.textContent = lastReport;
    }
    return lastReport.length + " characters";
  });
  body.appendChild(shown);
});
