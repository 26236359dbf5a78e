// Idle detection and file dialogs. The indicator follows the host's pd.htmlApp.onUserIdle and
// onUserActive commands as they arrive; the file rows open the desktop's own dialogs.
pxPanels.add("Idle and files", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;

  var dot = pxUI.el("span", { "class": "idle-dot", id: "idle-dot", title: "not registered" });
  var state = pxUI.el("span", { id: "idle-state", text: "not registered" });
  var reports = 0;
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "User" }), dot, state]));

  function show(name) {
    reports += 1;
    dot.className = "idle-dot " + name;
    dot.title = name;
    state.textContent = name + " since " + new Date().toLocaleTimeString() + " (report " + reports + ")";
  }
  ["onUserIdle", "onUserActive"].forEach(function (entry) {
    var earlier = pd.htmlApp[entry];
    pd.htmlApp[entry] = function () {
      show(entry === "onUserIdle" ? "idle" : "active");
      if (earlier) return earlier.apply(this, arguments);
    };
  });
  pxUI.row(body, "Idle after", [pxUI.input("minutes", "1", "number")], "registerUserIdleOrActiveSettings()",
    function (minutes) { return n.registerUserIdleOrActiveSettings(Number(minutes)); });

  var contents = pxUI.el("input", { type: "checkbox", id: "open-contents", checked: "checked" });
  var opened = pxUI.el("pre", { "class": "file-preview", id: "opened-file" });
  pxUI.row(body, "Open", [], "getUserSelectedFile()", function () {
    return n.getUserSelectedFile(function (location, base64) {
      var text = location ? location + "\n" + base64.length + " characters of Base64" : "cancelled";
      if (base64) {
        try {
          text += "\n" + atob(base64.replace(/\s/g, "")).slice(0, 200);
        } catch (e) {
          text += "\n(not Base64: " + e.message + ")";
        }
      }
      opened.textContent = text;
      pxConsole.show("callback", "getUserSelectedFile: " + pxConsole.describe(location) + ", " + base64.length +
        " characters");
    }, contents.checked);
  }).parentNode.insertBefore(pxUI.el("label", { text: "with contents" }, [contents]), null);
  body.appendChild(opened);

  var text = pxUI.el("textarea", { rows: "3", id: "save-text" });
  text.value = "Chat transcript\nGrüße ✓\n";
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Text" }), text]));
  pxUI.row(body, "Save", [pxUI.input("default file name", "Chat: a/b?.txt")], "saveTextToUserSpecifiedFile()",
    function (name) { return n.saveTextToUserSpecifiedFile(name, text.value); });
});
