// Builds the test-bench panels. Each group of native methods registers one panel with
// pxPanels.add(title, build); build(body) fills the panel's body element.
(function () {
  "use strict";
  var native = window.__pdNative;
  document.getElementById("native-state").textContent =
    native ? "connected (" + Object.keys(native).length + " methods)" : "not available";

  window.pxPanels = window.pxPanels || { queue: [] };
  pxPanels.add = function (title, build) {
    var details = document.createElement("details");
    details.className = "panel";
    details.open = true;
    var summary = document.createElement("summary");
    summary.textContent = title;
    var body = document.createElement("div");
    body.className = "body";
    details.appendChild(summary);
    details.appendChild(body);
    document.getElementById("panel-list").appendChild(details);
    build(body);
  };
  (pxPanels.queue || []).forEach(function (p) { pxPanels.add(p[0], p[1]); });
  pxPanels.queue = [];

  if (!native) {
    var note = document.createElement("p");
    note.textContent = "This page is meant to run inside Plivox Desktop, which provides __pdNative.";
    document.getElementById("panel-list").appendChild(note);
  }
  pxConsole.show("info", "page loaded");
})();
