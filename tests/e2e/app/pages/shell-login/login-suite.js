// Switches the login item on at load and off when the host sends the preferences command;
// each switch is one "E2E login item: true|false" line with the state the host then reports.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

function switchTo(enabled) {
  __pdNative.setLaunchAtStartup(enabled);
  report("login item", __pdNative.isLaunchAtStartup());
}

pd.htmlApp.ShowPreferences = function () { switchTo(false); };

__pdNative.setJavascriptInitialized();
switchTo(true);
