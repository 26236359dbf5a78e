// A readable live console of everything the host sends the page.
(function () {
  "use strict";
  var pending = [];

  function show(kind, text) {
    var list = document.getElementById("console");
    if (!list) { pending.push([kind, text]); return; }
    var item = document.createElement("li");
    item.className = kind;
    item.textContent = new Date().toLocaleTimeString() + "  " + text;
    list.appendChild(item);
    list.parentNode.scrollTop = list.parentNode.scrollHeight;
  }

  function describe(value) {
    if (typeof value === "string") return JSON.stringify(value);
    if (typeof value === "function") return "function " + (value.name || "(anonymous)");
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }

  window.pxConsole = {
    show: show,
    describe: describe,
    command: function (text) { show("command", text); },
    callback: function (text) { show("callback", text); },
    error: function (text) { show("error", text); },
  };

  document.addEventListener("DOMContentLoaded", function () {
    pending.forEach(function (entry) { show(entry[0], entry[1]); });
    pending = [];
    document.getElementById("console-clear").addEventListener("click", function () {
      document.getElementById("console").textContent = "";
    });
  });
})();
