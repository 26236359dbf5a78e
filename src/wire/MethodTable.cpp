/*
 * Describes the calls a script can make on __pdNative: the name on each side, the parameter and
 * result kinds, the subsystem and which process answers. The method helper builds every row as a
 * constant, so the table is complete before any code runs and is only read afterwards. A caller
 * turns a script name into an index with indexOf and the index into a row with row, or walks the
 * whole list with rows. An index is just a position in s_rows, so everything that exchanges or
 * keeps indices must use the same row order.
 */
#include "wire/MethodTable.h"

#include <initializer_list>

namespace {

using enum ParameterKind;
// Result kinds get names of their own because using enum ParameterKind already claims String,
// Number, Boolean and Object. A row can then say String for a parameter and RString for its
// result.
constexpr ResultKind RNone = ResultKind::None;
constexpr ResultKind RString = ResultKind::String;
constexpr ResultKind RNumber = ResultKind::Number;
constexpr ResultKind RBoolean = ResultKind::Boolean;
constexpr ResultKind RObject = ResultKind::Object;

constexpr MethodRow method(std::string_view scriptName, std::string_view nativeName,
    std::initializer_list<ParameterKind> parameters, ResultKind result, Subsystem subsystem)
{
    // Derived from the subsystem so that a row cannot state the two inconsistently:
    // base64toString, under Agent, is answered by the agent, and playSound, under Sounds, by the
    // host.
    auto answeredBy = subsystem == Subsystem::Agent ? AnsweredBy::Agent : AnsweredBy::Host;
    // Members are filled by position, so this line depends on the order in which MethodRow
    // declares them. The parameter count is stored because the storage has a fixed size:
    // logMessage keeps the count 2 and uses only the first two slots.
    MethodRow row { scriptName, nativeName, {}, static_cast<uint8_t>(parameters.size()), result, subsystem,
        answeredBy };
    size_t i = 0;
    // The table is constexpr, so a row with more parameters than the storage holds fails to
    // compile instead of writing past the end.
    for (auto kind : parameters)
        row.parameterStorage[i++] = kind;
    return row;
}

using enum Subsystem;

// Each row gives script name, native name, parameters, result and subsystem. The two names can
// differ: passwordForAccount is passwordForUser on the native side. A native name may also occur
// twice, as removeNotificationsForAccount does with one and with two parameters, so it does not
// identify a row by itself. Script names must be distinct, because a lookup stops at the first
// match. MethodTable::size has to equal the number of rows: extra rows fail to compile, while
// missing ones leave default rows at the end.
constexpr std::array<MethodRow, MethodTable::size> s_rows { {
    method("setJavascriptInitialized", "setJavascriptInitialized", {}, RNone, Page),
    method("preferences", "preferences", {}, RObject, Preferences),
    method("setPreferences", "setPreferences", { String }, RNone, Preferences),
    method("logMessage", "logMessage", { String, Number }, RNone, Log),
    method("addDebugBreadcrumb", "addDebugBreadcrumb", { String }, RNone, Diagnostics),
    method("logOpenScope", "logOpenScope", { String, Number }, RString, Diagnostics),
    method("logCloseScope", "logCloseScope", { String }, RNone, Diagnostics),
    method("isDebugMode", "hostIsDebugMode", {}, RBoolean, Page),
    method("hostVerboseLogging", "hostVerboseLogging", {}, RBoolean, Page),
    method("hostSensitiveLogging", "hostSensitiveLogging", {}, RBoolean, Page),
    method("passwordForAccount", "passwordForUser", { String, String }, RString, Keyring),
    method("setPasswordForAccount", "setPassword", { String, String, String }, RString, Keyring),
    method("ensureUserPassword", "ensureUserPassword", { String, String, String, String, String }, RString, Keyring),
    method("doXHRRequest", "doXHRToUrl", { String, Object, Function, Function, String }, RNone, Requests),
    method(
        "doFormUpload", "doFormUploadToUrl", { String, Number, Object, String, Function, Function }, RNone, Requests),
    method("base64toString", "base64toString", { String }, RString, Agent),
    method("stringToBase64", "stringToBase64", { String }, RString, Agent),
    method("setApplicationBadgeLabel", "setApplicationBadgeLabel", { String }, RNone, Page),
    method("getLocalizedString", "localizedStringWithKey", { String, StringArray, Number }, RString, Agent),
    method("youCanExitNow", "youCanExitNow", {}, RNone, Shell),
    method("handleJavascriptException", "handleJavascriptException", { Object }, RNone, Diagnostics),
    method("getCopyrightText", "getCopyrightText", {}, RString, Shell),
    method("displayIncomingChatNotification", "displayIncomingChatNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayAutoAcceptedChatNotification", "displayAutoAcceptedChatNotification",
        { String, String, String, String }, RNone, Notifications),
    method("displayIncomingChatTransferNotification", "displayIncomingChatTransferNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayNewVisitorNotification", "displayNewVisitorNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayNewMessageNotification", "displayNewMessageNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayStaffOnlineNotification", "displayStaffOnlineNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayStaffOfflineNotification", "displayStaffOfflineNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayStaffAwayNotification", "displayStaffAwayNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("displayStaffBusyNotification", "displayStaffBusyNotificationForAccountName",
        { String, String, String, String }, RNone, Notifications),
    method("playSound", "playSound", { String }, RNumber, Sounds),
    method("removeNotificationsForAccount", "removeNotificationsForAccount", { String }, RNone, Notifications),
    // The two-parameter form of removeNotificationsForAccount.
    method("removeNotificationsForAccountAndChat", "removeNotificationsForAccount", { String, String }, RNone,
        Notifications),
    method(
        "removeNotificationsForChatObjectID", "removeNotificationsForChatObjectID", { String }, RNone, Notifications),
    method("formatDateTime", "formatDateTime", { String, Number }, RString, Agent),
    method("formatSeconds", "formatSeconds", { Number, Number }, RString, Agent),
    method("setStaffAvatar", "setAvatarForStaffID", { String, String, String, String }, RNone, Avatars),
    method("getAvatarURL", "getAvatarURLForStaffID", { String, String, String }, RString, Avatars),
    method("clearAvatarCacheForAccountID", "clearAvatarCacheForAccountID", { String }, RNone, Avatars),
    method("getAccountAvatarSrc", "avatarURLForAccountID", { String }, RString, Avatars),
    method("setAccountAvatar", "setAccountAvatarForAccountID", { String, String, String }, RNone, Avatars),
    method("getUserSelectedSoundFile", "getUserSelectedSoundFile", { String, String, Function }, RNone, Sounds),
    method("closeSoundSelectionPanel", "closeSoundSelectionPanel", {}, RNone, Sounds),
    method("getUserSelectedFile", "getUserSelectedFileWithCompletion", { Function, Boolean }, RNone, FileDialogs),
    method("saveTextToUserSpecifiedFile", "saveTextFileToUserSpecifiedFileWithDefaultFilename", { String, String },
        RNone, FileDialogs),
    method("registerUserIdleOrActiveSettings", "registerUserIdleOrActiveSettings", { Number }, RNone, Idle),
    method("isLaunchAtStartup", "isLaunchAtStartup", {}, RBoolean, LoginItem),
    method("setLaunchAtStartup", "setLaunchAtStartup", { Boolean }, RNone, LoginItem),
    method("isFrontmostApplication", "isFrontmostApplication", {}, RBoolean, Page),
    method("launchURL", "launchURL", { String }, RNone, Page),
    method("copyTextToClipboard", "copyTextToClipboard", { String }, RNone, Page),
} };

} // namespace

// The span refers to static storage, so it stays valid for the life of the program.
std::span<const MethodRow> MethodTable::rows()
{
    return s_rows;
}

const MethodRow& MethodTable::row(size_t index)
{
    // at checks the range, so an index equal to or above the table size throws std::out_of_range
    // rather than reading beyond the table.
    return s_rows.at(index);
}

// Compares script names exactly, case included, from the top: setJavascriptInitialized gives 0 and
// preferences gives 1. Native names are not searched, so passwordForUser finds nothing. The result
// is optional because 0 is a valid index and could not signal a miss.
std::optional<size_t> MethodTable::indexOf(std::string_view scriptName)
{
    for (size_t i = 0; i < s_rows.size(); ++i) {
        if (s_rows[i].scriptName == scriptName)
            return i;
    }
    return std::nullopt;
}

// Does not look the name up, so it also serves names that have no row.
std::string MethodTable::notAvailableMessage(std::string_view scriptName)
{
    // The name is copied into a std::string first because a string literal and a string_view
    // cannot be joined with +.
    return "__pdNative." + std::string(scriptName) + " is not available in this version";
}
