// The page's utility entry points that the host relies on.
var pd = window.pd || {};
pd.util = pd.util || {};

// Reports an exception thrown by script the host sent, and swallows it.
pd.util.handleException = function (a, b, c, d, exception, description, code) {
  var message = exception && exception.message ? exception.message : String(exception);
  pxConsole.error("exception in host script \u201c" + description + "\u201d: " + message + "\n  code: " + code);
  if (window.__pdNative && __pdNative.logMessage)
    __pdNative.logMessage("Page caught an exception in \u201c" + description + "\u201d: " + message, 4);
};

// Calls a host callback with the arguments after the description, under the page's error handling.
pd.util.forwardCallWithErrorHandling = function (callback, description) {
  var args = Array.prototype.slice.call(arguments, 2);
  pxConsole.callback(description + "(" + args.map(pxConsole.describe).join(", ") + ")");
  try {
    return callback.apply(null, args);
  } catch (exception) {
    pd.util.handleException(null, null, null, null, exception, description, String(callback));
    return undefined;
  }
};

pd.util.assert = function (condition, message) {
  if (!condition) pxConsole.error("assertion failed: " + message);
};
