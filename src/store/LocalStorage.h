#pragma once

#include "store/AvatarCache.h"
#include "store/Keychain.h"
#include "store/LibsecretStore.h"

#include <functional>
#include <string>

class PreferencesStore;

// The host's local storage for the page: passwords in the user's Secret Service and the avatar
// cache. The quit handshake clears the cache's files through avatars().clearData().
class LocalStorage {
public:
    LocalStorage(std::function<std::string()> bundleIdentifier, PreferencesStore&);

    Keychain& keychain() { return m_keychain; }
    AvatarCache& avatars() { return m_avatars; }

private:
    LibsecretStore m_secrets;
    Keychain m_keychain { m_secrets };
    AvatarCache m_avatars;
};
