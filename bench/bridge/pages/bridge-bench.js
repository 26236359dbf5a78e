// Times __pdNative calls from page script. performance.now() is coarse in the engine, so
// each sample is the mean of a batch of calls; the report is the median of the samples.
function median(samples) {
  var sorted = samples.slice().sort(function (a, b) { return a - b; });
  var middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function measure(batches, perBatch, call) {
  var samples = [];
  for (var warm = 0; warm < perBatch; ++warm) call();
  for (var b = 0; b < batches; ++b) {
    var start = performance.now();
    for (var i = 0; i < perBatch; ++i) call();
    samples.push((performance.now() - start) * 1000 / perBatch);
  }
  return median(samples);
}

function report(name, microseconds) {
  __pdNative.logMessage("BENCH " + name + "=" + microseconds.toFixed(2), 4);
}

function run() {
  report("isDebugMode_us", measure(40, 1000, function () { __pdNative.isDebugMode(); }));
  report("getLocalizedString_us", measure(60, 2000, function () { __pdNative.getLocalizedString("general.OK", ["a"], 0); }));
  report("localCall_us", measure(60, 2000, function () { __pdNative.stringToBase64(""); }));
  __pdNative.logMessage("BENCH done=1", 4);
}

// Let the page settle first: the web process is still starting its other work.
window.addEventListener("load", function () { setTimeout(run, 1500); });
