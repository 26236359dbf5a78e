// A bundle page with state of its own and a remote frame filling the window. It reports
// "E2E <name>=<JSON>" lines through the host's log: "loaded" once per load of this page with a
// token of this load, "alive" with that token and a counter that only grows while the page stays,
// and "frame" with whatever the remote frame tells it.
function report(name, value) {
  __pdNative.logMessage("E2E " + name + "=" + JSON.stringify(value), 4);
}

var token = Math.random().toString(36).slice(2);
var beats = 0;

document.addEventListener("DOMContentLoaded", function () {
  report("loaded", token);
  window.addEventListener("message", function (event) {
    report("frame", String(event.data));
  });
  var frame = document.createElement("iframe");
  frame.src = "http://127.0.0.1:" + E2E_PORT + "/frame?" + E2E_MODE;
  document.body.appendChild(frame);
  var state = document.getElementById("state");
  setInterval(function () {
    beats += 1;
    state.textContent = "bundle page " + token + " beat " + beats;
    report("alive", token + ":" + beats);
  }, 200);
});
