// Asks the host ten times a second whether it is frontmost and logs each change as one
// "E2E frontmost: true|false" line (the first answer too).
var pd = { htmlApp: {}, util: {
  handleException: function () {},
  forwardCallWithErrorHandling: function (callback) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

var last = null;
function poll() {
  var now = __pdNative.isFrontmostApplication();
  if (now !== last) {
    last = now;
    __pdNative.logMessage("E2E frontmost: " + JSON.stringify(now), 4);
  }
}
__pdNative.setJavascriptInitialized();
poll();
setInterval(poll, 100);
