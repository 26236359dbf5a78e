// A ready page with a notification on screen and a cached avatar, that takes 2 s over its
// shutdown. Each step is one
// "E2E name: json" log line.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

pd.htmlApp.ShowPreferences = function () {
  report("preferences", true);
};

pd.htmlApp.shutdown = function () {
  report("shutdown", true);
  setTimeout(function () {
    report("confirming", true);
    __pdNative.youCanExitNow();
  }, 2000);
};

// An incoming chat stays on screen until someone takes it away.
__pdNative.displayIncomingChatNotification("acct", "chat-1", "Ann", "");
// A staff picture in the avatar cache, which is kept for one run only.
__pdNative.setStaffAvatar("staff-1", "acct", "png", "iVBORw0KGgo=");
__pdNative.setJavascriptInitialized();
report("ready", __pdNative.getCopyrightText());
