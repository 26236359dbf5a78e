#pragma once

#include "util/NoFollowFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class PreferencesStore;

// Staff avatars for the page: files under <cache root>/<bundle identifier>/avatars/<account ID>/
// named "<staff ID>.<type>", kept for one run (clearData at every orderly exit); and one picture
// per account that survives restarts, kept in the preferences store under "AccountAvatars2" as
// {account ID: {"data": bytes, "type": text}} and served as a data URL.
//
// The account ID, the staff ID and the type are each one path component: empty text, ".", "..",
// or text holding "/" or NUL is refused, so nothing from the page reaches outside the folder.
// A missing account ID (or one longer than 999 characters) puts that call's files straight into
// the "avatars" folder. Folder, file and removal errors are ignored, as the page expects.
//
// Below the cache root every folder is opened relative to the one above it and no link is
// followed: a link planted as one of our folders or files (by another process of the user) makes
// the call store, answer, read and remove nothing through it.
class AvatarCache {
public:
    // cacheRoot: the user's cache folder, empty when there is none. The bundle identifier is
    // asked for once, at the first path look-up, and kept.
    AvatarCache(std::string cacheRoot, std::function<std::string()> bundleIdentifier, PreferencesStore&);

    // $XDG_CACHE_HOME (GLib's user cache folder).
    static std::string userCacheRoot();

    // <cache root>/<bundle identifier>, created when missing; none without a cache root. It stays
    // when the avatars are cleared, so the web process can be given it once for the whole run.
    std::optional<std::string> applicationFolder();
    // The folder, created with its parents when missing; none without a cache root or for a
    // refused account ID.
    std::optional<std::string> cachePath(const std::string* accountID);
    std::optional<std::string> pathForFilename(std::string_view fileName, const std::string* accountID);
    std::optional<std::string> urlForFilename(std::string_view fileName, const std::string* accountID);
    // Creates or replaces the file (a temporary file renamed into place).
    void storeData(std::span<const uint8_t>, std::string_view fileName, const std::string* accountID);
    // Removes the account's folder and everything in it.
    void clearDataForAccountID(const std::string* accountID);
    // Removes the whole "avatars" folder; run at every orderly exit. The account pictures stay.
    void clearData();

    // The script operations. A refused identifier stores nothing, answers none, removes nothing.
    void setAvatarForStaffID(
        const std::string* staffID, const std::string* accountID, const std::string* type, std::string_view base64);
    std::optional<std::string> getAvatarURLForStaffID(
        const std::string* staffID, const std::string* accountID, const std::string* type);
    void clearAvatarCacheForAccountID(const std::string* accountID);
    void setAccountAvatarForAccountID(
        const std::string* accountID, const std::string* staffID, const std::string* type);
    // "data:image/<type>;base64, <line-broken Base64>", or none.
    std::optional<std::string> avatarURLForAccountID(const std::string* accountID);

    // staff ID + "." + type; none when either is refused.
    static std::optional<std::string> cacheFilenameForStaffID(const std::string* staffID, const std::string* type);
    static bool isSafeComponent(std::string_view);

private:
    std::optional<std::string> bundleFolder();
    std::optional<std::string> avatarsFolder();
    // The folder an account ID maps to: none when refused, the avatars folder when there is no
    // usable account ID.
    std::optional<std::string> folderFor(const std::string* accountID);
    static bool usesAccountFolder(const std::string* accountID);
    FileDescriptor openCacheRoot(bool create) const;
    // The folder for the account ID, opened (made when `create`) down from the cache root; no
    // path when refused or when a link stands in the way, no folder when it cannot be opened.
    struct OpenedFolder {
        std::optional<std::string> path;
        FileDescriptor folder;
    };
    OpenedFolder openFolderFor(const std::string* accountID, bool create);
    void reportDamagedStore(std::string_view what);

    std::string m_cacheRoot;
    std::function<std::string()> m_bundleIdentifierSource;
    std::optional<std::string> m_bundleName;
    PreferencesStore& m_preferences;
    bool m_reportedDamage { false };
};
