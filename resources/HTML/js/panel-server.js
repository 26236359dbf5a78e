// Server requests through the host: a form post whose answer comes back decoded from the
// server's envelope, and a file upload.
pxPanels.add("Server requests", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;

  function fields(text) {
    if (text.trim() === "") return {};
    return JSON.parse(text);
  }

  function show(out, label, args) {
    out.textContent = label + ": " + Array.prototype.map.call(args, pxConsole.describe).join(", ");
  }

  var url = pxUI.input("server URL", "https://127.0.0.1:8443/api");
  var form = pxUI.el("textarea", { rows: "3", placeholder: "form fields as JSON" });
  form.value = '{"username": "ann@example.com", "password": "secret", "action": "ping"}';
  var xhrOut = pxUI.el("div", { "class": "answer" });
  var send = pxUI.el("button", { type: "button", text: "doXHRRequest()" });
  send.addEventListener("click", function () {
    xhrOut.textContent = "waiting\u2026";
    pxUI.answer(xhrOut, function () {
      n.doXHRRequest(url.value, fields(form.value),
        function (data, xml) { show(xhrOut, "success", [data, xml]); },
        function () { show(xhrOut, "failure", arguments); },
        "test bench");
      return "sent";
    });
  });
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Request" }), url]));
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Fields" }), form]));
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "" }), send]));
  body.appendChild(xhrOut);

  var uploadUrl = pxUI.input("upload URL", "https://127.0.0.1:8443/upload");
  var file = pxUI.input("file URL", "file:///etc/hostname");
  var limit = pxUI.input("largest size in bytes", "1048576", "number");
  var uploadFields = pxUI.input("fields as JSON", '{"chatId": "42"}');
  var uploadOut = pxUI.el("div", { "class": "answer" });
  var upload = pxUI.el("button", { type: "button", text: "doFormUpload()" });
  upload.addEventListener("click", function () {
    uploadOut.textContent = "waiting\u2026";
    pxUI.answer(uploadOut, function () {
      n.doFormUpload(uploadUrl.value, Number(limit.value), fields(uploadFields.value), file.value,
        function () { show(uploadOut, "success", arguments); },
        function () { show(uploadOut, "failure", arguments); });
      return "sent";
    });
  });
  [["Upload", uploadUrl], ["File", file], ["Limit", limit], ["Fields", uploadFields]].forEach(function (pair) {
    body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: pair[0] }), pair[1]]));
  });
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "" }), upload]));
  body.appendChild(uploadOut);
});
