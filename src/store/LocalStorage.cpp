#include "store/LocalStorage.h"

LocalStorage::LocalStorage(std::function<std::string()> bundleIdentifier, PreferencesStore& preferences)
    : m_avatars(AvatarCache::userCacheRoot(), std::move(bundleIdentifier), preferences)
{
}

LocalStorage::~LocalStorage()
{
    // The worker waits for the call in hand when it ends.
    cancelKeyringCalls();
}
