/*
 * Maps identifiers from the page to file names and folders, and does the file work through folder
 * descriptors opened one level at a time. openFolderFor is the centre of it: pathForFilename,
 * storeData, the account clearing and the account picture take their path, their descriptor or
 * both from it. The two fail separately, so a caller must test the one it uses. bundleFolder has
 * to succeed before m_bundleName is read, since it fills it in. Account pictures take another way:
 * bytes are read from a cached staff file into the preferences store and later served from there
 * as text.
 */
#include "store/AvatarCache.h"

#include "log/Log.h"
#include "store/PreferencesStore.h"
#include "util/Base64.h"
#include "util/GUniquePtr.h"
#include "util/NoFollowFiles.h"
#include "util/Value.h"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

namespace {

constexpr const char* s_storeKey = "AccountAvatars2";
// The limit is inclusive and counts UTF-16 units: an ID of 999 gets its own folder, one of 1000
// does not.
constexpr size_t s_longestAccountFolder = 999;

// The length as the page counts it (UTF-16 code units).
size_t scriptLength(std::string_view text)
{
    // Each byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character and counts
    // one. "é" is C3 A9 and gives 1; a four-byte character such as F0 9F 98 80 gives 1 for its
    // lead byte and 1 more below, so 2.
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
    // Four characters make three bytes, and a lone one carries only 6 bits, less than a byte. Five
    // characters leave 1 and are refused; six leave 2, enough for one more byte. Padding is not
    // counted.
    if (alphabet % 4 == 1)
        return std::nullopt;
    size_t length = 0;
    auto bytes = NewBase64Decode(text.data(), text.size(), &length);
    // A null result with a zero length is taken as empty data, not as a failure.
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

// A link or something else where one of our folders should be: it is not used at all.
bool isPlanted(int error)
{
    return error == ELOOP || error == ENOTDIR;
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
    // Names are later handed over as C strings, so without the NUL test "a", NUL, "b" would name
    // the folder "a".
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
    // The answer is kept even when it is empty, so a source that has no identifier at the first
    // look-up leaves the cache without folders for the object's lifetime.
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

FileDescriptor AvatarCache::openCacheRoot(bool create) const
{
    // The user's own cache folder may well be a link; only what is inside it is ours.
    if (create)
        g_mkdir_with_parents(m_cacheRoot.c_str(), 0700);
    return FileDescriptor(open(m_cacheRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<std::string> AvatarCache::applicationFolder()
{
    auto folder = bundleFolder();
    if (!folder)
        return std::nullopt;
    FileDescriptor root = openCacheRoot(true);
    // Only a planted entry withholds the path. If the root cannot be opened, or the folder fails
    // for another reason, the path is still answered.
    if (root && !NoFollow::openFolder(root.get(), *m_bundleName, true) && isPlanted(errno)) {
        Log::msgFormat("Avatars: %@ is not a folder of ours; not used", *folder);
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> AvatarCache::folderFor(const std::string* accountID)
{
    // Refusal comes before the length test, so an ID of 1000 characters holding "/" is refused
    // rather than sent to the shared folder.
    if (accountID && !isSafeComponent(*accountID))
        return std::nullopt;
    auto folder = avatarsFolder();
    if (!folder || !accountID || scriptLength(*accountID) > s_longestAccountFolder)
        return folder;
    return join(*folder, *accountID);
}

bool AvatarCache::usesAccountFolder(const std::string* accountID)
{
    // Must agree with the length test in folderFor, or the path and the opened descriptor would
    // name different folders.
    return accountID && scriptLength(*accountID) <= s_longestAccountFolder;
}

AvatarCache::OpenedFolder AvatarCache::openFolderFor(const std::string* accountID, bool create)
{
    OpenedFolder opened;
    opened.path = folderFor(accountID);
    if (!opened.path)
        return opened;
    FileDescriptor folder = openCacheRoot(create);
    // The null entry ends the walk at "avatars" for a missing or overlong account ID. The bundle
    // name is set by now, because folderFor has answered a path.
    const char* names[]
        = { m_bundleName->c_str(), "avatars", usesAccountFolder(accountID) ? accountID->c_str() : nullptr };
    for (const char* name : names) {
        if (!folder || !name)
            break;
        folder = NoFollow::openFolder(folder.get(), name, create);
        if (!folder && isPlanted(errno)) {
            Log::msgFormat("Avatars: %@ is not a folder of ours; not used", *opened.path);
            opened.path.reset();
            return opened;
        }
    }
    // Reached with an empty descriptor too, when a folder is missing and not to be created or
    // cannot be opened; the path then stays set.
    opened.folder = std::move(folder);
    return opened;
}

std::optional<std::string> AvatarCache::cachePath(const std::string* accountID)
{
    // A folder that cannot be made is still answered (the page expects a path); one that is not
    // ours is not.
    return openFolderFor(accountID, true).path;
}

std::optional<std::string> AvatarCache::pathForFilename(std::string_view fileName, const std::string* accountID)
{
    if (!isSafeComponent(fileName))
        return std::nullopt;
    auto opened = openFolderFor(accountID, true);
    if (!opened.path)
        return std::nullopt;
    // An entry that is there must be a regular file. One that is not there yet still gets its
    // path, so an answer does not prove that the file exists.
    struct stat info;
    if (opened.folder && NoFollow::statEntry(opened.folder.get(), std::string(fileName), info)
        && !S_ISREG(info.st_mode))
        return std::nullopt;
    return join(*opened.path, fileName);
}

std::optional<std::string> AvatarCache::urlForFilename(std::string_view fileName, const std::string* accountID)
{
    auto path = pathForFilename(fileName, accountID);
    if (!path)
        return std::nullopt;
    // Escapes characters a URL cannot hold, a space becoming %20, and yields null for a path that
    // is not absolute, as happens with a relative cache root.
    GUniquePtr<char> uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    if (!uri)
        return std::nullopt;
    return std::string(uri.get());
}

void AvatarCache::storeData(std::span<const uint8_t> bytes, std::string_view fileName, const std::string* accountID)
{
    if (!isSafeComponent(fileName))
        return;
    auto opened = openFolderFor(accountID, true);
    if (!opened.folder)
        return;
    std::string name(fileName);
    std::string ignored;
    NoFollow::replaceFile(opened.folder.get(), name, { reinterpret_cast<const char*>(bytes.data()), bytes.size() },
        0600, "." + name + ".", ignored);
}

void AvatarCache::clearDataForAccountID(const std::string* accountID)
{
    if (accountID && !isSafeComponent(*accountID))
        return;
    // Without a folder of its own the ID's files lie straight in "avatars", so the whole folder
    // goes, other accounts' files included.
    if (!usesAccountFolder(accountID)) {
        clearData();
        return;
    }
    // The account folder is removed from the avatars folder it is in, so a link on the way is
    // never gone through.
    auto opened = openFolderFor(nullptr, false);
    if (opened.folder)
        NoFollow::removeTree(opened.folder.get(), *accountID);
}

void AvatarCache::clearData()
{
    // Called for its side effect as well: it sets m_bundleName, used below.
    if (!bundleFolder())
        return;
    FileDescriptor root = openCacheRoot(false);
    FileDescriptor bundle = root ? NoFollow::openFolder(root.get(), *m_bundleName, false) : FileDescriptor();
    if (bundle)
        NoFollow::removeTree(bundle.get(), "avatars");
}

void AvatarCache::setAvatarForStaffID(
    const std::string* staffID, const std::string* accountID, const std::string* type, std::string_view base64)
{
    auto fileName = cacheFilenameForStaffID(staffID, type);
    if (!fileName)
        return;
    // Decoding precedes any file work, so bad text leaves a picture stored earlier as it was.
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
    // Only a file of ours is read: not a link planted in its place, nor one in a folder on the way.
    auto opened = openFolderFor(accountID, false);
    if (!opened.folder)
        return;
    auto contents = NoFollow::readRegularFile(opened.folder.get(), *fileName);
    if (!contents)
        return;

    Value::Dictionary entry;
    entry.set("data", Value(Value::Bytes(contents->begin(), contents->end())));
    // The type is not null here: cacheFilenameForStaffID has refused that case.
    entry.set("type", Value(*type));
    // The whole dictionary is read, changed and written back, which keeps the other accounts'
    // entries. An undefined store is the ordinary first use; another value that is no dictionary
    // is reported and replaced.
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
    // An entry lacking "data" is no damage and answers none quietly below; one lacking "type" is
    // served with an empty type. A member of the wrong kind is reported.
    if (!entry->isDictionary() || (data && !data->isBytes()) || (type && !type->isString())) {
        reportDamagedStore("an entry is not a picture");
        return std::nullopt;
    }
    if (!data)
        return std::nullopt;
    // Bytes 61 62 63 (hex) of type "png" give "data:image/png;base64, YWJj".
    return "data:image/" + (type ? type->asString() : std::string()) + ";base64, "
        + base64EncodedString(data->asBytes());
}

void AvatarCache::reportDamagedStore(std::string_view what)
{
    if (m_reportedDamage)
        return;
    // One report per object, shared by reading and storing, so a page asking repeatedly does not
    // fill the log.
    m_reportedDamage = true;
    Log::msgFormat("Avatars: the stored account pictures (%s) cannot be used: %@", s_storeKey, std::string(what));
}
