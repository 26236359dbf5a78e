// Raises three incoming chats and reports every command the host sends back as one
// "E2E name: json" log line. Accepting chat N (N below 10) raises chat N+10 and a banner; the
// banner is withdrawn by the host after five seconds.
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
    var args = Array.prototype.slice.call(arguments);
    report(name, args);
    var chat = Number(args[1]);
    if (name === "acceptChat" && chat < 10) {
      __pdNative.displayIncomingChatNotification("acct", String(chat + 10), "Ann " + (chat + 10), "");
      __pdNative.displayNewVisitorNotification("acct", "", "v" + chat, "Vic " + chat);
    }
  };
});

["1", "2", "3"].forEach(function (chat) {
  __pdNative.displayIncomingChatNotification("acct", chat, "Ann " + chat, "");
});
report("shown", true);
