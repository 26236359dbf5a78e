// Localized texts and Base64, answered inside the page's own process.
pxPanels.add("Text", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  pxUI.row(body, "Localized",
    [pxUI.input("key", "activityLog.UploadFileTooBig"), pxUI.input("arguments, comma-separated", "1000,2048"), pxUI.input("encoding 0/1/2", "0", "number")],
    "getLocalizedString()",
    function (key, args, encoding) { return n.getLocalizedString(key, args === "" ? [] : args.split(","), Number(encoding)); });
  pxUI.row(body, "To Base64", [pxUI.input("text", "Grüße, Plivox")], "stringToBase64()", function (t) { return n.stringToBase64(t); });
  pxUI.row(body, "From Base64", [pxUI.input("Base64", "R3LDvMOfZSwgUGxpdm94")], "base64toString()", function (t) { return n.base64toString(t); });
});
