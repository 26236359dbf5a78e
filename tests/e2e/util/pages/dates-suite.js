// Formats dates and durations through __pdNative and reports each answer as a log line
// "E2E <name>=<JSON>" that the test reads from the host's console.
function report(name, value) {
  __pdNative.logMessage("E2E " + name + "=" + JSON.stringify(value), 4);
}

function attempt(name, step) {
  try {
    report(name, step());
  } catch (e) {
    report(name, "threw: " + e.message);
  }
}

window.addEventListener("load", function () {
  var n = __pdNative;
  attempt("short", function () { return n.formatDateTime("2024-03-05", 0); });
  attempt("medium", function () { return n.formatDateTime("2024-03-05", 1); });
  attempt("long", function () { return n.formatDateTime("2024-03-05T14:07:09", 2); });
  attempt("zone", function () { return n.formatDateTime("2024-03-05T02:00:00Z", 1); });
  attempt("formatAsText", function () { return n.formatDateTime("2024-03-05", "2"); });
  attempt("none", function () { return n.formatDateTime("2024-03-05", 3); });
  attempt("notADate", function () { return n.formatDateTime("yesterday", 1); });
  attempt("seconds", function () { return [n.formatSeconds(4200, 0), n.formatSeconds(4200, 7), n.formatSeconds("65", 0)]; });
  report("done", true);
});
