// Passwords and avatars from a page in the real host. Reports each step as one
// "E2E name: json" log line; the test reads them from the host's console.
var pd = { htmlApp: {}, util: {
  handleException: function (a, b, c, d, e, description) { report("exception", description + ": " + e); },
  forwardCallWithErrorHandling: function (callback) {
    return callback.apply(null, Array.prototype.slice.call(arguments, 2));
  },
} };

function report(name, value) {
  __pdNative.logMessage("E2E " + name + ": " + JSON.stringify(value === undefined ? null : value), 4);
}

var n = __pdNative;
// A 3 by 3 picture in PNG.
var picture = "iVBORw0KGgoAAAANSUhEUgAAAAMAAAADCAIAAADZSiLoAAAAEElEQVR4nGO4oKAAQQxYWACVvgmREEaKhQAAAABJRU5ErkJggg==";

// What a restart kept, before anything is stored in this run.
report("accountPictureAtStart", n.getAccountAvatarSrc("a1"));

// Passwords; the password itself is never reported.
report("passwordBefore", n.passwordForAccount("ann", "https://help.example").charAt(0));
report("set", n.setPasswordForAccount("pw-from-page", "ann", "HTTPS://Help.Example"));
report("readBack", n.passwordForAccount("ann", "https://help.example") === "Spw-from-page");
report("carry", n.ensureUserPassword("", "ann", "https://new.example", "ann", "https://help.example"));
report("carried", n.passwordForAccount("ann", "https://new.example") === "Spw-from-page");

n.setStaffAvatar("17", "a1", "png", picture);
var url = n.getAvatarURL("17", "a1", "png");
report("avatarURL", url);
// Names that would leave the cache folder get no URL and store nothing.
report("refusedURLs", [n.getAvatarURL("..", "a1", "png"), n.getAvatarURL("17", "../..", "png"),
  n.getAvatarURL("17", "a/b", "png"), n.getAvatarURL("17", "a1", "\u0000"), n.getAvatarURL("", "a1", "png")]);
n.setStaffAvatar("escape", "../..", "png", picture);
n.setStaffAvatar("../escape", "a1", "png", picture);

n.setAccountAvatar("a1", "17", "png");
var src = n.getAccountAvatarSrc("a1");
report("accountPicture", src);

// Both load as images in the page.
function load(name, source, then) {
  var image = new Image();
  image.onload = function () { report(name, image.naturalWidth + "x" + image.naturalHeight); then(); };
  image.onerror = function () { report(name, "failed"); then(); };
  image.src = source;
}
load("cachedImage", url, function () {
  load("accountImage", src, function () { report("done", true); });
});
