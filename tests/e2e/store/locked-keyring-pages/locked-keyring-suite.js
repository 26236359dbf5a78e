// A ready page whose first password call meets a locked keyring: the call waits on the keyring's
// unlock prompt. Each step is one "E2E name: json" log line.
var pd = { htmlApp: {}, util: {} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

pd.htmlApp.shutdown = function () {
  report("shutdown", true);
  setTimeout(function () {
    __pdNative.youCanExitNow();
  }, 0);
};

__pdNative.setJavascriptInitialized();
report("asking", true);
report("answer", __pdNative.setPasswordForAccount("pw", "ann", "https://help.example"));
