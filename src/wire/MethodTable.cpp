#include "wire/MethodTable.h"

#include <initializer_list>

namespace {

using enum ParameterKind;
constexpr ResultKind RNone = ResultKind::None;
constexpr ResultKind RString = ResultKind::String;
constexpr ResultKind RNumber = ResultKind::Number;
constexpr ResultKind RBoolean = ResultKind::Boolean;
constexpr ResultKind RObject = ResultKind::Object;

constexpr MethodRow method(std::string_view scriptName, std::string_view nativeName,
    std::initializer_list<ParameterKind> parameters, ResultKind result, AnsweredBy answeredBy = AnsweredBy::Host)
{
    MethodRow row { scriptName, nativeName, { }, static_cast<uint8_t>(parameters.size()), result, answeredBy };
    size_t i = 0;
    for (auto kind : parameters)
        row.parameterStorage[i++] = kind;
    return row;
}

constexpr auto Agent = AnsweredBy::Agent;

constexpr std::array<MethodRow, MethodTable::size> s_rows { {
    method("setJavascriptInitialized", "setJavascriptInitialized", { }, RNone),
    method("preferences", "preferences", { }, RObject),
    method("setPreferences", "setPreferences", { String }, RNone),
    method("logMessage", "logMessage", { String, Number }, RNone),
    method("addDebugBreadcrumb", "addDebugBreadcrumb", { String }, RNone),
    method("logOpenScope", "logOpenScope", { String, Number }, RString),
    method("logCloseScope", "logCloseScope", { String }, RNone),
    method("isDebugMode", "hostIsDebugMode", { }, RBoolean),
    method("hostVerboseLogging", "hostVerboseLogging", { }, RBoolean),
    method("hostSensitiveLogging", "hostSensitiveLogging", { }, RBoolean),
    method("passwordForAccount", "passwordForUser", { String, String }, RString),
    method("setPasswordForAccount", "setPassword", { String, String, String }, RString),
    method("ensureUserPassword", "ensureUserPassword", { String, String, String, String, String }, RString),
    method("doXHRRequest", "doXHRToUrl", { String, Object, Function, Function, String }, RNone),
    method("doFormUpload", "doFormUploadToUrl", { String, Number, Object, String, Function, Function }, RNone),
    method("base64toString", "base64toString", { String }, RString, Agent),
    method("stringToBase64", "stringToBase64", { String }, RString, Agent),
    method("setApplicationBadgeLabel", "setApplicationBadgeLabel", { String }, RNone),
    method("getLocalizedString", "localizedStringWithKey", { String, StringArray, Number }, RString, Agent),
    method("youCanExitNow", "youCanExitNow", { }, RNone),
    method("handleJavascriptException", "handleJavascriptException", { Object }, RNone),
    method("getCopyrightText", "getCopyrightText", { }, RString),
    method("displayIncomingChatNotification", "displayIncomingChatNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayAutoAcceptedChatNotification", "displayAutoAcceptedChatNotification",
        { String, String, String, String }, RNone),
    method("displayIncomingChatTransferNotification", "displayIncomingChatTransferNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayNewVisitorNotification", "displayNewVisitorNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayNewMessageNotification", "displayNewMessageNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayStaffOnlineNotification", "displayStaffOnlineNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayStaffOfflineNotification", "displayStaffOfflineNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayStaffAwayNotification", "displayStaffAwayNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("displayStaffBusyNotification", "displayStaffBusyNotificationForAccountName",
        { String, String, String, String }, RNone),
    method("playSound", "playSound", { String }, RNumber),
    method("removeNotificationsForAccount", "removeNotificationsForAccount", { String }, RNone),
    // The two-parameter form of removeNotificationsForAccount.
    method("removeNotificationsForAccountAndChat", "removeNotificationsForAccount", { String, String }, RNone),
    method("removeNotificationsForChatObjectID", "removeNotificationsForChatObjectID", { String }, RNone),
    method("formatDateTime", "formatDateTime", { String, Number }, RString, Agent),
    method("formatSeconds", "formatSeconds", { Number, Number }, RString, Agent),
    method("setStaffAvatar", "setAvatarForStaffID", { String, String, String, String }, RNone),
    method("getAvatarURL", "getAvatarURLForStaffID", { String, String, String }, RString),
    method("clearAvatarCacheForAccountID", "clearAvatarCacheForAccountID", { String }, RNone),
    method("getAccountAvatarSrc", "avatarURLForAccountID", { String }, RString),
    method("setAccountAvatar", "setAccountAvatarForAccountID", { String, String, String }, RNone),
    method("getUserSelectedSoundFile", "getUserSelectedSoundFile", { String, String, Function }, RNone),
    method("closeSoundSelectionPanel", "closeSoundSelectionPanel", { }, RNone),
    method("getUserSelectedFile", "getUserSelectedFileWithCompletion", { Function, Boolean }, RNone),
    method("saveTextToUserSpecifiedFile", "saveTextFileToUserSpecifiedFileWithDefaultFilename", { String, String },
        RNone),
    method("registerUserIdleOrActiveSettings", "registerUserIdleOrActiveSettings", { Number }, RNone),
    method("isLaunchAtStartup", "isLaunchAtStartup", { }, RBoolean),
    method("setLaunchAtStartup", "setLaunchAtStartup", { Boolean }, RNone),
    method("isFrontmostApplication", "isFrontmostApplication", { }, RBoolean),
    method("launchURL", "launchURL", { String }, RNone),
    method("copyTextToClipboard", "copyTextToClipboard", { String }, RNone),
} };

} // namespace

std::span<const MethodRow> MethodTable::rows()
{
    return s_rows;
}

const MethodRow& MethodTable::row(size_t index)
{
    return s_rows.at(index);
}

std::optional<size_t> MethodTable::indexOf(std::string_view scriptName)
{
    for (size_t i = 0; i < s_rows.size(); ++i) {
        if (s_rows[i].scriptName == scriptName)
            return i;
    }
    return std::nullopt;
}

std::string MethodTable::notAvailableMessage(std::string_view scriptName)
{
    return "__pdNative." + std::string(scriptName) + " is not available in this version";
}
