// Two confirms and an alert, one after the other once the page has loaded; each answer is one
// "E2E name: json" log line.
function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

window.addEventListener("load", function () {
  setTimeout(function () {
    report("asking", true);
    report("first confirm", confirm("Go on with 100%@ %d %s?"));
    report("second confirm", confirm("And again?"));
    alert("Done: %@");
    report("alert closed", true);
  }, 300);
});
