// Desktop notifications and sounds: raise each kind, remove them, play and choose sounds. What
// the user's response sends back shows in the console as a pd.htmlApp command.
pxPanels.add("Notifications", function (body) {
  "use strict";
  var n = window.__pdNative;
  if (!n) return;
  var account = pxUI.input("account", "demo@plivox");
  var sound = pxUI.input("sound name (empty: none)", "Chime");
  body.appendChild(pxUI.el("div", { "class": "row" }, [pxUI.el("label", { text: "For" }), account, sound]));

  // The chat kinds take (account, chat, name, sound); the others (account, sound, id, name).
  [
    ["Incoming chat", "displayIncomingChatNotification", "chat", "4711", "Ann"],
    ["Auto-accepted", "displayAutoAcceptedChatNotification", "chat", "4712", "Ben"],
    ["Transfer", "displayIncomingChatTransferNotification", "chat", "4711", "Ann"],
    ["New visitor", "displayNewVisitorNotification", "other", "v-17", "Visitor 17"],
    ["New message", "displayNewMessageNotification", "other", "4711", "Ann"],
    ["Staff online", "displayStaffOnlineNotification", "other", "s-3", "Cleo"],
    ["Staff offline", "displayStaffOfflineNotification", "other", "s-3", "Cleo"],
    ["Staff away", "displayStaffAwayNotification", "other", "s-3", "Cleo"],
    ["Staff busy", "displayStaffBusyNotification", "other", "s-3", "Cleo"]
  ].forEach(function (kind) {
    pxUI.row(body, kind[0], [pxUI.input("id", kind[3]), pxUI.input("name", kind[4])], kind[1] + "()",
      function (id, name) {
        return kind[2] === "chat" ? n[kind[1]](account.value, id, name, sound.value)
                                  : n[kind[1]](account.value, sound.value, id, name);
      });
  });

  pxUI.row(body, "Remove", [], "removeNotificationsForAccount()",
    function () { return n.removeNotificationsForAccount(account.value); });
  pxUI.row(body, "", [pxUI.input("chat", "4711")], "removeNotificationsForChatObjectID()",
    function (chat) { return n.removeNotificationsForChatObjectID(chat); });
  pxUI.row(body, "", [pxUI.input("chat", "4711")], "removeNotificationsForAccountAndChat()",
    function (chat) { return n.removeNotificationsForAccountAndChat(account.value, chat); });

  pxUI.row(body, "Sound", [pxUI.input("sound name", "Chime")], "playSound()", function (name) { return n.playSound(name); });
  pxUI.row(body, "", [pxUI.input("message", "Choose the sound for new chats")], "getUserSelectedSoundFile()",
    function (message) {
      return n.getUserSelectedSoundFile(sound.value, message, function (chosen) {
        sound.value = chosen;
        pxConsole.show("info", "sound chosen: " + pxConsole.describe(chosen));
      });
    });
  pxUI.row(body, "", [], "closeSoundSelectionPanel()", function () { return n.closeSoundSelectionPanel(); });
});
