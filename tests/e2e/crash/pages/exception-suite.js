// Raises one exception the way the hosted application does: caught by the page and handed to the
// host, whose call returns to the page without throwing. Each step is reported through the log.
window.addEventListener("load", function () {
  "use strict";
  var n = window.__pdNative;
  n.setJavascriptInitialized();
  n.logMessage("E2E before the exception", 4);
  n.addDebugBreadcrumb("E2E breadcrumb before the exception");
  setTimeout(function () {
    try {
      null.chatList.refresh();
    } catch (exception) {
      // Bad input rides along: a cycle, 10,000 levels and a 5 MB text (a call frame holds at
      // most 8 MB: a 10 MB text makes the call itself fail in the page).
      var cyclic = { name: "cyclic" };
      cyclic.self = cyclic;
      var deep = { level: 10000 };
      for (var i = 9999; i > 0; i--) deep = { level: i, inner: deep };
      var answer;
      try {
        answer = n.handleJavascriptException({
          exceptionObject: { message: exception.message, name: exception.name },
          contextDescription: "refreshing the chat list",
          cyclic: cyclic,
          deep: deep,
          big: "x".repeat(5 * 1024 * 1024)
        });
      } catch (raised) {
        n.logMessage("E2E page caught: " + (raised && raised.message ? raised.message : String(raised)), 4);
        return;
      }
      n.logMessage("E2E handleJavascriptException returned: " + String(answer), 4);
    }
  }, 200);
});
