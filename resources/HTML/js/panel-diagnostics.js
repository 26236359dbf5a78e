// Scopes in the host's log, and dates and durations in the user's locale (answered inside the
// page's own process).
pxPanels.add("Log scopes, dates and durations", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;

  // The scopes this page opened and has not closed, newest last.
  var open = [];
  var closeInput = pxUI.input("scope identifier");
  var openList = pxUI.el("span", { "class": "answer" });
  function showOpen() {
    openList.textContent = open.length ? open.length + " open: " + open.join(", ") : "none open";
    closeInput.value = open.length ? open[open.length - 1] : "";
  }

  pxUI.row(body, "Open scope", [pxUI.input("message", "Loading chat list"), pxUI.input("level 4/2/0", "4", "number")],
    "logOpenScope()", function (message, level) {
      var id = n.logOpenScope(message, Number(level));
      if (id !== "nope") open.push(id);
      showOpen();
      return id;
    });
  pxUI.row(body, "Line inside", [pxUI.input("message", "a line inside the open scopes")],
    "logMessage()", function (message) { return n.logMessage(message, 4); });
  pxUI.row(body, "Close scope", [closeInput], "logCloseScope()", function (id) {
    var result = n.logCloseScope(id);
    var at = open.indexOf(id);
    if (at >= 0) open.splice(at, 1);
    showOpen();
    return result;
  });
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Open scopes" }), openList]));
  showOpen();

  pxUI.row(body, "Date", [pxUI.input("ISO 8601 date or date-time", "2024-03-05T14:07:09"),
    pxUI.input("format 0 short, 1 medium, 2 long", "1", "number")],
    "formatDateTime()", function (date, format) { return n.formatDateTime(date, Number(format)); });
  pxUI.row(body, "Duration", [pxUI.input("seconds", "4200", "number"), pxUI.input("format (ignored)", "0", "number")],
    "formatSeconds()", function (seconds, format) { return n.formatSeconds(Number(seconds), Number(format)); });
});
