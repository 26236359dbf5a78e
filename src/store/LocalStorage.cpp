#include "store/LocalStorage.h"

LocalStorage::LocalStorage(std::function<std::string()> bundleIdentifier, PreferencesStore& preferences)
    : m_avatars(AvatarCache::userCacheRoot(), std::move(bundleIdentifier), preferences)
{
}
