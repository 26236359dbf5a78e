// Times "passwordForAccount" from page script: batches of calls, the median of the batch means.
// The page's clock is coarse, hence batches.
(function () {
  var n = __pdNative;
  function say(text) { n.logMessage("BENCH " + text, 4); }
  var stored = n.setPasswordForAccount("bench-password", "ann", "https://bench.example");
  if (stored) { say("error=1"); return; }
  var answer = "";
  for (var i = 0; i < 50; ++i) answer = n.passwordForAccount("ann", "https://bench.example");
  var calls = 200, means = [];
  for (var batch = 0; batch < 5; ++batch) {
    var start = performance.now();
    for (var j = 0; j < calls; ++j) answer = n.passwordForAccount("ann", "https://bench.example");
    means.push((performance.now() - start) * 1000 / calls);
  }
  if (answer !== "Sbench-password") { say("error=2"); return; }
  means.sort(function (a, b) { return a - b; });
  say("passwordForAccount_us=" + means[2].toFixed(1));
})();
