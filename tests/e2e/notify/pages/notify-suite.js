// Raises an incoming chat and reports every command the host sends back as one
// "E2E name: json" log line. After the accept, a second notification marks that the host has
// handled everything the service sent before it.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

["acceptChat", "declineChat", "declineTransfer", "gotoChat", "gotoVisitor", "gotoStaff"].forEach(function (name) {
  pd.htmlApp[name] = function () {
    report(name, Array.prototype.slice.call(arguments));
    if (name === "acceptChat")
      __pdNative.displayNewVisitorNotification("marker", "", "v1", "Marker");
  };
});

__pdNative.displayIncomingChatNotification("acct \"q\"\\", "42\nx", "Ann", "");
report("shown", true);
