// The application shell: the quit handshake, the copyright text, starting at login, the page's
// alert and confirm panels, and (in debug mode) an update check against a feed of your choice.
pxPanels.add("Shell", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  body.appendChild(pxUI.el("p", { text: "Press Ready (Host panel) first: only a ready page is asked to shut down. " +
    "Then quit (Ctrl+Q, the menu, or the window's close button): the host sends pd.htmlApp.shutdown() and " +
    "keeps running until the page calls youCanExitNow()." }));
  var delay = pxUI.input("seconds", "5", "number");
  pxUI.row(body, "Quit delay", [delay], "Confirm quits after…", function (seconds) {
    pd.htmlApp.shutdownDelaySeconds = Math.max(0, Number(seconds) || 0);
    return "youCanExitNow() " + pd.htmlApp.shutdownDelaySeconds + " s after shutdown()";
  });
  pxUI.row(body, "", [], "youCanExitNow()", function () { return n.youCanExitNow(); });
  pxUI.row(body, "Copyright", [], "getCopyrightText()", function () { return n.getCopyrightText(); });
  pxUI.row(body, "Login item", [], "isLaunchAtStartup()", function () { return n.isLaunchAtStartup(); });
  pxUI.row(body, "", [pxUI.input("true or false", "true")], "setLaunchAtStartup()", function (on) {
    n.setLaunchAtStartup(on === "true");
    return n.isLaunchAtStartup();
  });
  pxUI.row(body, "Panels", [pxUI.input("message", "100%@ of %d shown as it is")], "alert()", function (text) {
    return window.alert(text);
  });
  pxUI.row(body, "", [pxUI.input("question", "Go on?")], "confirm()", function (text) { return window.confirm(text); });
  pxUI.row(body, "Update feed", [pxUI.input("https feed URL", "https://127.0.0.1:8443/appcast.xml")],
    "Use for Check for Updates", function (url) {
      // Read by the menu's Check for Updates in debug mode only.
      var stored = {};
      try { stored = JSON.parse(n.preferences() || "{}") || {}; } catch (e) { stored = {}; }
      stored.updateFeedURL = url;
      n.setPreferences(JSON.stringify(stored));
      return n.isDebugMode() ? "now choose Menu \u25b8 Check for Updates\u2026"
        : "switch debug mode on (Ctrl+Shift+D) first";
    });
});
