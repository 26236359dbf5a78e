// Native methods of the host itself: ready flag, preferences, debug queries, desktop.
pxPanels.add("Host", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  pxUI.row(body, "Ready", [], "setJavascriptInitialized()", function () { return n.setJavascriptInitialized(); });
  pxUI.row(body, "Debug", [], "isDebugMode()", function () { return n.isDebugMode(); });
  pxUI.row(body, "Verbose", [], "hostVerboseLogging()", function () { return n.hostVerboseLogging(); });
  pxUI.row(body, "Sensitive", [], "hostSensitiveLogging()", function () { return n.hostSensitiveLogging(); });
  pxUI.row(body, "Preferences", [], "preferences()", function () { return n.preferences(); });
  pxUI.row(body, "", [pxUI.input("value to store", '{"theme":"light"}')], "setPreferences()", function (v) { return n.setPreferences(v); });
  pxUI.row(body, "Log", [pxUI.input("message", "Hello from the page"), pxUI.input("level", "4", "number")], "logMessage()",
    function (text, level) { return n.logMessage(text, Number(level)); });
  pxUI.row(body, "Badge", [pxUI.input("label (empty: remove)", "3")], "setApplicationBadgeLabel()",
    function (label) { return n.setApplicationBadgeLabel(label === "" ? null : label); });
  pxUI.row(body, "Frontmost", [], "isFrontmostApplication()", function () { return n.isFrontmostApplication(); });
  pxUI.row(body, "Open", [pxUI.input("URL", "https://example.com/")], "launchURL()", function (url) { return n.launchURL(url); });
  pxUI.row(body, "Clipboard", [pxUI.input("text", "Copied from the page")], "copyTextToClipboard()",
    function (text) { return n.copyTextToClipboard(text); });
});
