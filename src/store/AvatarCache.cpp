#include "store/AvatarCache.h"

#include "log/Log.h"
#include "store/PreferencesStore.h"
#include "util/Base64.h"
#include "util/GUniquePtr.h"
#include "util/Value.h"

#include <filesystem>
#include <glib.h>

namespace {

constexpr const char* s_storeKey = "AccountAvatars2";
constexpr size_t s_longestAccountFolder = 999;

// The length as the page counts it (UTF-16 code units).
size_t scriptLength(std::string_view text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if ((c & 0xF8) == 0xF0) // four bytes: a surrogate pair
            ++units;
    }
    return units;
}

// Standard Base64 with every character outside the alphabet skipped; none when the alphabet
// characters leave a single one in the last group, which never decodes.
std::optional<Value::Bytes> decodeBase64(std::string_view text)
{
    size_t alphabet = 0;
    for (unsigned char c : text) {
        if (g_ascii_isalnum(c) || c == '+' || c == '/')
            ++alphabet;
    }
    if (alphabet % 4 == 1)
        return std::nullopt;
    size_t length = 0;
    auto bytes = NewBase64Decode(text.data(), text.size(), &length);
    if (!bytes && length)
        return std::nullopt;
    return Value::Bytes(bytes.get(), bytes.get() + length);
}

std::string join(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

void removeTree(const std::string& path)
{
    // Symbolic links inside are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace

AvatarCache::AvatarCache(
    std::string cacheRoot, std::function<std::string()> bundleIdentifier, PreferencesStore& preferences)
    : m_cacheRoot(std::move(cacheRoot))
    , m_bundleIdentifierSource(std::move(bundleIdentifier))
    , m_preferences(preferences)
{
}

std::string AvatarCache::userCacheRoot()
{
    const char* root = g_get_user_cache_dir();
    return root ? root : "";
}

bool AvatarCache::isSafeComponent(std::string_view component)
{
    return !component.empty() && component != "." && component != ".." && component.find('/') == std::string_view::npos
        && component.find('\0') == std::string_view::npos;
}

std::optional<std::string> AvatarCache::cacheFilenameForStaffID(const std::string* staffID, const std::string* type)
{
    if (!staffID || !type || !isSafeComponent(*staffID) || !isSafeComponent(*type))
        return std::nullopt;
    return *staffID + "." + *type;
}

std::optional<std::string> AvatarCache::bundleFolder()
{
    if (!m_bundleName)
        m_bundleName = m_bundleIdentifierSource ? m_bundleIdentifierSource() : std::string();
    if (m_cacheRoot.empty() || !isSafeComponent(*m_bundleName))
        return std::nullopt;
    return join(m_cacheRoot, *m_bundleName);
}

std::optional<std::string> AvatarCache::avatarsFolder()
{
    auto folder = bundleFolder();
    if (!folder)
        return std::nullopt;
    return join(*folder, "avatars");
}

std::optional<std::string> AvatarCache::applicationFolder()
{
    auto folder = bundleFolder();
    if (folder)
        g_mkdir_with_parents(folder->c_str(), 0700);
    return folder;
}

std::optional<std::string> AvatarCache::folderFor(const std::string* accountID)
{
    if (accountID && !isSafeComponent(*accountID))
        return std::nullopt;
    auto folder = avatarsFolder();
    if (!folder || !accountID || scriptLength(*accountID) > s_longestAccountFolder)
        return folder;
    return join(*folder, *accountID);
}

std::optional<std::string> AvatarCache::cachePath(const std::string* accountID)
{
    auto folder = folderFor(accountID);
    if (folder)
        g_mkdir_with_parents(folder->c_str(), 0700);
    return folder;
}

std::optional<std::string> AvatarCache::pathForFilename(std::string_view fileName, const std::string* accountID)
{
    if (!isSafeComponent(fileName))
        return std::nullopt;
    auto folder = cachePath(accountID);
    if (!folder)
        return std::nullopt;
    return join(*folder, fileName);
}

std::optional<std::string> AvatarCache::urlForFilename(std::string_view fileName, const std::string* accountID)
{
    auto path = pathForFilename(fileName, accountID);
    if (!path)
        return std::nullopt;
    GUniquePtr<char> uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    if (!uri)
        return std::nullopt;
    return std::string(uri.get());
}

void AvatarCache::storeData(std::span<const uint8_t> bytes, std::string_view fileName, const std::string* accountID)
{
    auto path = pathForFilename(fileName, accountID);
    if (!path)
        return;
    g_file_set_contents_full(path->c_str(), reinterpret_cast<const char*>(bytes.data()),
        static_cast<gssize>(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

void AvatarCache::clearDataForAccountID(const std::string* accountID)
{
    if (auto folder = folderFor(accountID))
        removeTree(*folder);
}

void AvatarCache::clearData()
{
    if (auto folder = avatarsFolder())
        removeTree(*folder);
}

void AvatarCache::setAvatarForStaffID(
    const std::string* staffID, const std::string* accountID, const std::string* type, std::string_view base64)
{
    auto fileName = cacheFilenameForStaffID(staffID, type);
    if (!fileName)
        return;
    auto bytes = decodeBase64(base64);
    if (!bytes) {
        Log::msg("There was an error storing avatar cache data.");
        return;
    }
    storeData(*bytes, *fileName, accountID);
}

std::optional<std::string> AvatarCache::getAvatarURLForStaffID(
    const std::string* staffID, const std::string* accountID, const std::string* type)
{
    auto fileName = cacheFilenameForStaffID(staffID, type);
    if (!fileName)
        return std::nullopt;
    return urlForFilename(*fileName, accountID);
}

void AvatarCache::clearAvatarCacheForAccountID(const std::string* accountID)
{
    clearDataForAccountID(accountID);
}

void AvatarCache::setAccountAvatarForAccountID(
    const std::string* accountID, const std::string* staffID, const std::string* type)
{
    // The entry is keyed by the account ID, so it must be there even when the files are not.
    if (!accountID)
        return;
    auto fileName = cacheFilenameForStaffID(staffID, type);
    if (!fileName)
        return;
    auto path = pathForFilename(*fileName, accountID);
    if (!path)
        return;
    GUniquePtr<char> contents;
    gsize length = 0;
    if (!g_file_get_contents(path->c_str(), &GOutPtr(contents), &length, nullptr))
        return;

    Value::Dictionary entry;
    entry.set("data", Value(Value::Bytes(contents.get(), contents.get() + length)));
    entry.set("type", Value(*type));
    Value store = m_preferences.get(s_storeKey);
    if (!store.isDictionary()) {
        if (!store.isUndefined())
            reportDamagedStore("it is not a dictionary; starting a new one");
        store = Value(Value::Dictionary());
    }
    store.asDictionary().set(*accountID, Value(std::move(entry)));
    m_preferences.set(s_storeKey, std::move(store));
}

std::optional<std::string> AvatarCache::avatarURLForAccountID(const std::string* accountID)
{
    if (!accountID || !isSafeComponent(*accountID))
        return std::nullopt;
    Value store = m_preferences.get(s_storeKey);
    if (store.isUndefined())
        return std::nullopt;
    if (!store.isDictionary()) {
        reportDamagedStore("it is not a dictionary");
        return std::nullopt;
    }
    const Value* entry = store.asDictionary().find(*accountID);
    if (!entry)
        return std::nullopt;
    const Value* data = entry->isDictionary() ? entry->asDictionary().find("data") : nullptr;
    const Value* type = entry->isDictionary() ? entry->asDictionary().find("type") : nullptr;
    if (!entry->isDictionary() || (data && !data->isBytes()) || (type && !type->isString())) {
        reportDamagedStore("an entry is not a picture");
        return std::nullopt;
    }
    if (!data)
        return std::nullopt;
    return "data:image/" + (type ? type->asString() : std::string()) + ";base64, "
        + base64EncodedString(data->asBytes());
}

void AvatarCache::reportDamagedStore(std::string_view what)
{
    if (m_reportedDamage)
        return;
    m_reportedDamage = true;
    Log::msgFormat("Avatars: the stored account pictures (%s) cannot be used: %@", s_storeKey, std::string(what));
}
