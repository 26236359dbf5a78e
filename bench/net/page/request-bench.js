// Times one 1 MB XML answer two ways, side by side, in the same web engine:
//   host:  __pdNative.doXHRRequest -> envelope decoded and converted by the host -> callback
//   page:  fetch -> DOMParser -> walked into the same object shape by script
// and reports the medians as one "BENCH" log line.
var pd = { util: {
  handleException: function (a, b, c, d, e) { __pdNative.logMessage("BENCH error: " + e, 4); },
  forwardCallWithErrorHandling: function (callback) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function shape(element) {
  var attributes = {};
  for (var i = 0; i < element.attributes.length; i++)
    attributes[element.attributes[i].name] = element.attributes[i].value;
  var children = [];
  var text = "";
  for (var node = element.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 1) children.push(shape(node));
    else if (node.nodeType === 3 || node.nodeType === 4) text += node.data;
  }
  return { tag: element.tagName, attributes: attributes, childElements: children, text: text };
}

function viaHost() {
  return new Promise(function (resolve, reject) {
    var start = performance.now();
    __pdNative.doXHRRequest(BENCH.origin + "/envelope", {}, function (data) {
      if (!data || !data.childElements.length) reject("empty answer");
      resolve(performance.now() - start);
    }, function (error) { reject(error); }, "benchmark");
  });
}

function viaPage() {
  var start = performance.now();
  return fetch(BENCH.origin + "/xml", { method: "POST" }).then(function (response) { return response.text(); })
    .then(function (text) {
      var documentElement = new DOMParser().parseFromString(text, "application/xml").documentElement;
      var data = shape(documentElement);
      if (!data.childElements.length) throw "empty answer";
      return performance.now() - start;
    });
}

function median(values) {
  var sorted = values.slice().sort(function (a, b) { return a - b; });
  return sorted[Math.floor(sorted.length / 2)];
}

(async function () {
  var host = [], page = [];
  try {
    await viaHost(); await viaPage(); // warm both paths
    for (var i = 0; i < BENCH.rounds; i++) {
      host.push(await viaHost());
      page.push(await viaPage());
    }
    __pdNative.logMessage("BENCH result host=" + median(host).toFixed(2) + " page=" + median(page).toFixed(2), 4);
  } catch (e) {
    __pdNative.logMessage("BENCH error: " + e, 4);
  }
})();
