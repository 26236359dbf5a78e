// A ready page with a notification on screen and a cached avatar, that takes 2 s over its
// shutdown. Each step is one
// "E2E name: json" log line.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
} };

// Each forwarded call leaves a worse forwarder behind for the next: the first handles the
// callback's exception itself, the second rethrows it, and after that there is none.
var laterForwarders = [
  function rethrowingForwarder(callback) {
    useNextForwarder();
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
];
function useNextForwarder() {
  var next = laterForwarders.shift();
  if (next)
    pd.util.forwardCallWithErrorHandling = next;
  else
    delete pd.util.forwardCallWithErrorHandling;
}
pd.util.forwardCallWithErrorHandling = function handlingForwarder(callback, description) {
  useNextForwarder();
  try {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  } catch (e) {
    report("forwarded exception", description + ": " + e);
  }
};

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
