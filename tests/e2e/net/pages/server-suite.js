// Drives doXHRRequest and doFormUpload against the test server named in config.js and
// reports every answer as one "E2E name: json" log line for the test to read.
var pd = { util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

function envelope(xml) {
  // A raw envelope: the flag is not "compressed", field 5 holds the payload's length in bytes.
  var bytes = new TextEncoder().encode(xml).length;
  return "raw;;;0;" + bytes + ";" + xml;
}

function request(name, url, fields) {
  __pdNative.doXHRRequest(url, fields,
    function (data, xml) { report(name, { outcome: "success", data: data, xml: xml }); },
    function () { report(name, { outcome: "failure", args: Array.prototype.slice.call(arguments) }); },
    "end-to-end test");
}

function upload(name, query, limit, fields, fileURL) {
  var answered = false;
  __pdNative.doFormUpload(E2E.origin + "/upload?" + query, limit, fields, fileURL,
    function () { answered = true; report(name, { outcome: "success", args: Array.prototype.slice.call(arguments) }); },
    function () { answered = true; report(name, { outcome: "failure", args: Array.prototype.slice.call(arguments) }); });
  return answered;
}

var xml = '<a x="1">hi<b/>there &amp; more</a>';
request("xhr-success", E2E.origin + "/api?text=" + encodeURIComponent(envelope(xml)),
  { username: "a+b", password: "p&w", action: "ping" });
request("xhr-404", E2E.origin + "/api?status=404", {});
request("xhr-empty", E2E.origin + "/api?text=", {});
request("xhr-bad-header", E2E.origin + "/api?text=" + encodeURIComponent("only;three;parts"), {});
request("xhr-fields-not-object", E2E.origin + "/api?text=x", "not an object");
request("xhr-untrusted", E2E.selfSignedOrigin + "/api?text=x", {});

report("upload-too-big-before-return", upload("upload-too-big", "text=1", 3, {}, E2E.fileURL));
upload("upload-success", "text=1&record=" + encodeURIComponent(E2E.recordFolder), 1024, { chatId: "42", note: "x y" }, E2E.fileURL);
upload("upload-server-error-text", "text=" + encodeURIComponent("quota exceeded"), 1024, {}, E2E.fileURL);
report("upload-missing-before-return", upload("upload-missing", "text=1", 1024, {}, E2E.fileURL + ".missing"));
upload("upload-not-file-url", "text=1", 1024, {}, "https://example.invalid/file.txt");
