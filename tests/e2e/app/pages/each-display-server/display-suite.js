// The page's view of the desktop: it reports when it is shown, copies to the clipboard on a
// click or from a timer, opens an open or save dialog on a click, sets the launcher badge, and takes part
// in the quit handshake. Each step is one "E2E name: json" log line.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback, description) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value), 4);
}

pd.htmlApp.shutdown = function () {
  report("shutdown", true);
  setTimeout(function () {
    report("confirming", true);
    __pdNative.youCanExitNow();
  }, 500);
};

// A click copies at once, or (E2E_COPY_LATER ms) later from a timer, with no input behind it.
document.addEventListener("mousedown", function () {
  // A click gives the window the focus where the display server has not given it yet.
  reportFrontmost("with the focus");
  if (E2E_OPEN_ON_CLICK) {
    report("opening", true);
    __pdNative.getUserSelectedFile(function (location, contents) {
      report("opened", [location, contents]);
    }, true);
    return;
  }
  if (E2E_SAVE_ON_CLICK) {
    report("saving", true);
    __pdNative.saveTextToUserSpecifiedFile("note.txt", "saved on each display server\n");
    return;
  }
  if (!E2E_COPY_LATER) {
    __pdNative.copyTextToClipboard("from a click \u2713");
    report("copied from a click", true);
    return;
  }
  setTimeout(function () {
    __pdNative.copyTextToClipboard("from a timer");
    report("copied from a timer", true);
  }, E2E_COPY_LATER);
});

function reportFrontmost(when) {
  report("frontmost " + when, __pdNative.isFrontmostApplication());
}
window.addEventListener("focus", function () {
  report("focused", true);
  reportFrontmost("with the focus");
});
// Once another program's window has taken the focus, a copy from a timer.
window.addEventListener("blur", function () {
  report("focus left", true);
  setTimeout(function () { reportFrontmost("after the focus left"); }, 300);
  if (!E2E_COPY_AFTER_THE_FOCUS_LEFT)
    return;
  setTimeout(function () {
    __pdNative.copyTextToClipboard("after the focus left");
    report("copied after the focus left", true);
  }, 300);
});

function reportShown() {
  if (document.visibilityState !== "visible")
    return;
  // A frame is drawn only for a window the display server shows.
  requestAnimationFrame(function () { report("shown", true); });
}
document.addEventListener("visibilitychange", reportShown);

__pdNative.setJavascriptInitialized();
report("ready", __pdNative.getCopyrightText());
if (E2E_BADGE !== null) {
  __pdNative.setApplicationBadgeLabel(E2E_BADGE);
  report("badge set", E2E_BADGE);
}
reportShown();
if (document.hasFocus()) {
  report("focused", true);
  reportFrontmost("with the focus");
}
