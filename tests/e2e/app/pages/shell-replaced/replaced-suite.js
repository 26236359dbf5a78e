// A page that is ready on its first load and then goes away or fails where the quit needs it.
// E2E_MODE (config.js, written by the case): "navigate" moves to second.html once ready;
// "navigate-on-shutdown" moves there instead of confirming; "stay" stays and never confirms;
// "move-away" tries to leave for E2E_AWAY, which cannot load, stays, and confirms its shutdown;
// "throw-on-shutdown" stays, and its shutdown throws before it confirms.
// second.html never says it is ready and never confirms. Each step is one "E2E name: json" line.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

// The root page's address is the bundle's folder itself.
var page = /\/second\.html$/.test(location.pathname) ? "second.html" : "pxroot.html";

pd.htmlApp.shutdown = function () {
  report("shutdown", page);
  if (page !== "pxroot.html")
    return;
  if (E2E_MODE === "navigate-on-shutdown")
    location.href = "second.html";
  if (E2E_MODE === "move-away")
    setTimeout(function () { __pdNative.youCanExitNow(); }, 0);
  if (E2E_MODE === "throw-on-shutdown")
    throw new Error("the staff application could not save its state");
};

if (page === "pxroot.html") {
  __pdNative.setJavascriptInitialized();
  report("ready", E2E_MODE);
  if (E2E_MODE === "navigate")
    setTimeout(function () { location.href = "second.html"; }, 0);
  if (E2E_MODE === "move-away")
    setTimeout(function () { location.href = E2E_AWAY; }, 0);
} else {
  report("loaded", page);
}
