// Drives __pdNative from a trusted page and reports each answer as a log line
// "E2E <name>=<JSON>" that the test reads from the host's console.
var pd = {
  util: {
    handleException: function (a, b, c, d, exception, description) {
      report("handled", description + ": " + (exception && exception.message));
    },
    forwardCallWithErrorHandling: function (callback, description) {
      return callback.apply(null, Array.prototype.slice.call(arguments, 2));
    },
  },
  // It says it is initialized, so the host asks it before quitting; it has nothing to save.
  htmlApp: {
    shutdown: function () {
      __pdNative.youCanExitNow();
    },
  },
};

function report(name, value) {
  __pdNative.logMessage("E2E " + name + "=" + JSON.stringify(value), 4);
}

function attempt(name, step) {
  try {
    report(name, step());
  } catch (e) {
    report(name, "threw: " + e.message);
  }
}

function runSuite() {
  report("ready", location.protocol);
  attempt("keys", function () { return Object.keys(__pdNative).length; });
  attempt("showPreferences", function () { return typeof __pdNative.js_showPreferences; });
  attempt("isDebugMode", function () { return __pdNative.isDebugMode(); });
  attempt("verbose", function () { return __pdNative.hostVerboseLogging(); });
  attempt("sensitive", function () { return __pdNative.hostSensitiveLogging(); });
  attempt("preferencesBefore", function () { return String(__pdNative.preferences()); });
  attempt("bigPreferences", function () {
    var big = new Array(6 * 1024 * 1024 + 1).join("x");
    __pdNative.setPreferences(big);
    return __pdNative.preferences().length;
  });
  attempt("setPreferences", function () {
    __pdNative.setPreferences("{\"a\":\"\u00e9\"}");
    return __pdNative.preferences();
  });
  attempt("initialized", function () { return String(__pdNative.setJavascriptInitialized()); });
  attempt("frontmost", function () { return typeof __pdNative.isFrontmostApplication(); });
  attempt("clipboard", function () { return String(__pdNative.copyTextToClipboard("clip \u2713 \"q\"")); });
  attempt("launchURL", function () { return String(__pdNative.launchURL("not a url")); });
  attempt("localized", function () { return __pdNative.getLocalizedString("general.OK", null, 0); });
  attempt("base64", function () { return __pdNative.base64toString(__pdNative.stringToBase64("h\u00e9llo")); });
  // Every row is bound now: the last subsystem to land answers through the bridge too.
  attempt("avatarsCleared", function () { return String(__pdNative.clearAvatarCacheForAccountID("x")); });
  attempt("badKinds", function () {
    __pdNative.logMessage(undefined);
    __pdNative.logMessage({}, "x");
    __pdNative.logMessage("E2E hidden level 2", 2);
    __pdNative.logMessage("E2E hidden level 0", 0);
    __pdNative.isDebugMode(1, 2, 3);
    __pdNative.launchURL();
    return "survived";
  });
  attempt("badge", function () { return String(__pdNative.setApplicationBadgeLabel("3")); });
  attempt("texts", sendOddTexts);
  checkFrames();
}

// Texts that a cut at a lone surrogate or at NUL would shorten: each goes to the host as a
// string parameter and comes back as its answer. The names of those that did not come back
// whole, as the page would expect them (a lone surrogate as U+FFFD).
function sendOddTexts() {
  var megabyte = new Array(1024 * 1024 + 1).join("x");
  var texts = {
    loneHigh: "a\uD83Db",
    loneLow: "a\uDE00b",
    highAtTheEnd: "a\uD83D",
    lowAtTheStart: "\uDE00b",
    nul: "a\u0000b",
    fourByte: "\uD83D\uDE00\uD834\uDD1E",
    megabyte: megabyte + "\uD83D" + "\u0000z",
  };
  // The stored value is put back afterwards: a reloaded page expects to find it.
  var stored = __pdNative.preferences();
  var cut = [];
  for (var name in texts) {
    __pdNative.setPreferences(texts[name]);
    var expected = texts[name].toWellFormed();
    if (__pdNative.preferences() !== expected) cut.push(name);
  }
  __pdNative.setPreferences(stored);
  return cut.join(",") || "whole";
}

// Frames: the bundle's own gets __pdNative; a page from elsewhere and a blank frame do not.
function checkFrames() {
  var waiting = { remote: true, bundle: true };
  window.addEventListener("message", function (event) {
    var kind = String(event.data).split(":")[0];
    if (!waiting[kind]) return;
    delete waiting[kind];
    report("frame-" + kind, event.data);
    if (!waiting.remote && !waiting.bundle) finish();
  });
  var blank = document.createElement("iframe");
  document.body.appendChild(blank);
  report("frame-blank", typeof blank.contentWindow.__pdNative);
  var bundle = document.createElement("iframe");
  bundle.src = "frame.html";
  document.body.appendChild(bundle);
  var remote = document.createElement("iframe");
  remote.src = "http://127.0.0.1:" + E2E_PORT + "/frame.html";
  document.body.appendChild(remote);
}

function finish() {
  report("done", true);
  if (window.E2E_MODE === "busy" && !sessionStorage.getItem("busy")) {
    // Keeps the host answering large synchronous calls, one after the other, so that a web
    // process killed by the test dies while a call waits for its answer.
    sessionStorage.setItem("busy", "1");
    var big = new Array(2 * 1024 * 1024 + 1).join("y");
    report("busy", true);
    setTimeout(function () {
      for (var round = 0; round < 400; ++round) __pdNative.setPreferences(big + round);
      report("busyEnd", true);
    }, 0);
  }
  if (window.E2E_MODE === "navigate" && !sessionStorage.getItem("navigated")) {
    sessionStorage.setItem("navigated", "1");
    navigateAway();
  }
  var last = __pdNative.isDebugMode();
  setInterval(function () {
    var now = __pdNative.isDebugMode();
    if (now === last) return;
    last = now;
    report("debugNow", [now, __pdNative.hostVerboseLogging(), __pdNative.hostSensitiveLogging()]);
  }, 100);
}

document.addEventListener("DOMContentLoaded", runSuite);

// A scripted click on a link elsewhere opens nothing (no press on the view asked for it) and
// never loads in the view; a script that moves the main frame away is refused before it commits.
function navigateAway() {
  var link = document.createElement("a");
  link.href = "http://127.0.0.1:" + E2E_PORT + "/external-link";
  link.textContent = "elsewhere";
  document.body.appendChild(link);
  link.click();
  setTimeout(function () {
    report("stillHere", location.protocol);
    location.href = "http://127.0.0.1:" + E2E_PORT + "/moved-away";
  }, 1000);
}
