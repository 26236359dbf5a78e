// Run by an installed host in place of the bundled page: each answer shows that the host found
// a part of its installation (page agent, strings, sounds, preferences) beside its executable.
// Reported as log lines "E2E <name>=<JSON>".
function report(name, value) {
  __pdNative.logMessage("E2E " + name + "=" + JSON.stringify(value), 4);
}

function attempt(name, step) {
  try {
    report(name, step());
  } catch (e) {
    report(name, "threw: " + e.message);
  }
}

function runSuite() {
  report("page", location.pathname);
  attempt("agent", function () { return typeof __pdNative.getLocalizedString; });
  attempt("localized", function () { return __pdNative.getLocalizedString("general.OK", null, 0); });
  // 1 is "not found": the bundle's own sound is found, a made-up name is not.
  attempt("bundledSound", function () { return __pdNative.playSound("Ping") !== 1; });
  attempt("missingSound", function () { return __pdNative.playSound("No Such Sound Here"); });
  attempt("preferences", function () {
    __pdNative.setPreferences("{\"installed\":true}");
    return __pdNative.preferences();
  });
  report("done", true);
}

document.addEventListener("DOMContentLoaded", runSuite);
