// Every name __pdNative shows, so a person can see what this build offers.
pxPanels.add("All native methods", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  var names = Object.keys(n);
  body.appendChild(pxUI.el("div", { text: names.length + " methods: " + names.join(", ") }));
});
