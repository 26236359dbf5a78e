// Passwords in the user's keyring and the avatar cache. A stored password is shown only when
// "show" is ticked; avatars are shown as the images the page would use.
pxPanels.add("Passwords", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  var user = pxUI.input("user", "ann");
  var server = pxUI.input("server URL", "https://help.example.com");
  var password = pxUI.input("password", "", "password");
  password.id = "password-input";
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Account" }), user, server]));

  pxUI.row(body, "Store", [password], "setPasswordForAccount()", function (pw) {
    return n.setPasswordForAccount(pw, user.value, server.value);
  });

  var show = pxUI.el("input", { type: "checkbox", id: "password-show" });
  var read = pxUI.row(body, "Read", [], "passwordForAccount()", function () {
    var answer = n.passwordForAccount(user.value, server.value);
    // "S" and the password, or "E" and why not.
    if (typeof answer === "string" && answer.charAt(0) === "S" && !show.checked)
      return "S (a password of " + (answer.length - 1) + " characters; tick \u201cshow\u201d to see it)";
    return answer;
  });
  read.parentNode.insertBefore(pxUI.el("label", { "for": "password-show", text: "show" }), read);
  read.parentNode.insertBefore(show, read);

  var oldUser = pxUI.input("old user", "ann");
  var oldServer = pxUI.input("old server URL", "https://old.example.com");
  pxUI.row(body, "Carry over", [oldUser, oldServer], "ensureUserPassword()", function (ou, os) {
    // Sends the password field as it is: empty asks the host to carry the old one over.
    return n.ensureUserPassword(password.value, user.value, server.value, ou, os);
  });
});

pxPanels.add("Avatars", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  var account = pxUI.input("account ID", "a1");
  var staff = pxUI.input("staff ID", "17");
  var type = pxUI.input("type", "png");
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Avatar" }), account, staff, type]));

  // The picture to store: drawn here, or a file the person picks.
  var pictureBase64 = "";
  var canvas = pxUI.el("canvas", { width: "48", height: "48" });
  function drawSample(text) {
    var g = canvas.getContext("2d");
    g.clearRect(0, 0, 48, 48);
    g.fillStyle = "hsl(" + (text.length * 47 % 360) + ", 60%, 45%)";
    g.beginPath();
    g.arc(24, 24, 23, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = "#fff";
    g.font = "bold 20px sans-serif";
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.fillText(text.slice(0, 2).toUpperCase(), 24, 25);
    pictureBase64 = canvas.toDataURL("image/png").split(",")[1];
  }
  drawSample(staff.value);
  staff.addEventListener("input", function () { drawSample(staff.value || "?"); });
  var file = pxUI.el("input", { type: "file", accept: "image/*" });
  file.addEventListener("change", function () {
    if (!file.files.length) return;
    var reader = new FileReader();
    reader.onload = function () {
      pictureBase64 = String(reader.result).split(",")[1] || "";
      var match = /^data:image\/([a-z0-9.+-]+);/i.exec(String(reader.result));
      if (match) type.value = match[1];
    };
    reader.readAsDataURL(file.files[0]);
  });
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "Picture" }), canvas, file]));

  function image() { return pxUI.el("img", { alt: "", width: "48", height: "48", style: "object-fit: cover" }); }
  pxUI.row(body, "Cache", [], "setStaffAvatar()", function () {
    return n.setStaffAvatar(staff.value, account.value, type.value, pictureBase64);
  });
  var cached = image();
  var urlAnswer = pxUI.row(body, "", [], "getAvatarURL()", function () {
    var url = n.getAvatarURL(staff.value, account.value, type.value);
    cached.src = typeof url === "string" ? url : "";
    return url;
  });
  urlAnswer.parentNode.appendChild(cached);
  pxUI.row(body, "Account", [], "setAccountAvatar()", function () {
    return n.setAccountAvatar(account.value, staff.value, type.value);
  });
  var picture = image();
  var srcAnswer = pxUI.row(body, "", [], "getAccountAvatarSrc()", function () {
    var src = n.getAccountAvatarSrc(account.value);
    picture.src = typeof src === "string" ? src : "";
    return typeof src === "string" && src.length > 60 ? src.slice(0, 60) + "\u2026" : src;
  });
  srcAnswer.parentNode.appendChild(picture);
  pxUI.row(body, "Clear", [], "clearAvatarCacheForAccountID()", function () {
    cached.removeAttribute("src");
    return n.clearAvatarCacheForAccountID(account.value);
  });
});
