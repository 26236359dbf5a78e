// Registers for idle reports and reports each as "E2E idle" or "E2E active" (with whether it
// came inside the registering call). Each click on the page runs the next file dialog step;
// what the open dialog hands back is reported as "E2E opened".
var inRegistration = false;
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

pd.htmlApp.onUserIdle = function () { report("idle", { inRegistration: inRegistration }); };
pd.htmlApp.onUserActive = function () { report("active", { inRegistration: inRegistration }); };

var steps = [
  function () {
    __pdNative.getUserSelectedFile(function (location, contents) {
      report("opened", [location, contents]);
    }, true);
  },
  function () { __pdNative.saveTextToUserSpecifiedFile("Chat: a/b?.txt", "Grüße ✓\nzwei\n"); },
  function () { __pdNative.saveTextToUserSpecifiedFile("x.txt", "never written"); },
];
var next = 0;
document.addEventListener("click", function () {
  if (next < steps.length) {
    report("step", next);
    steps[next++]();
  }
});

inRegistration = true;
__pdNative.registerUserIdleOrActiveSettings(1);
inRegistration = false;
report("registered", true);
