// The staff application's entry points that the host calls as commands.
var pd = window.pd || {};
pd.htmlApp = pd.htmlApp || {};

(function () {
  "use strict";
  function entry(name, handler) {
    pd.htmlApp[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      pxConsole.command(name + "(" + args.map(pxConsole.describe).join(", ") + ")");
      if (handler) return handler.apply(null, args);
    };
  }

  entry("shutdown", function () {
    // Finish our own work, then tell the host it may exit (the Shell panel sets a delay).
    var seconds = Number(pd.htmlApp.shutdownDelaySeconds) || 0;
    if (seconds > 0) pxConsole.command("confirming the quit in " + seconds + " s");
    setTimeout(function () {
      if (window.__pdNative && __pdNative.youCanExitNow) __pdNative.youCanExitNow();
    }, seconds * 1000);
  });
  ["acceptChat", "declineChat", "declineTransfer", "gotoChat"].forEach(function (name) { entry(name); });
  entry("gotoVisitor");
  entry("gotoStaff");
  entry("ShowPreferences");
  entry("onUserIdle");
  entry("onUserActive");
  entry("simulateAngularEventException", function () { throw new Error("simulated event exception"); });
  entry("debugExceptionCallbackSetTimeout", function () {
    setTimeout(function () { throw new Error("simulated exception in a timer"); }, 0);
  });
})();
