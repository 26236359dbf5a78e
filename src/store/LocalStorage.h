#pragma once

#include "store/AvatarCache.h"
#include "store/Keychain.h"
#include "store/KeyringWorker.h"
#include "store/LibsecretStore.h"

#include <functional>
#include <string>

class PreferencesStore;

// The host's local storage for the page: passwords in the user's Secret Service and the avatar
// cache. The quit handshake clears the cache's files through avatars().clearData().
class LocalStorage {
public:
    LocalStorage(std::function<std::string()> bundleIdentifier, PreferencesStore&);
    ~LocalStorage();

    Keychain& keychain() { return m_keychain; }
    AvatarCache& avatars() { return m_avatars; }
    // The keychain is used on this worker's thread only.
    KeyringWorker& keyringWorker() { return m_keyringWorker; }
    // At quit: keyring calls that wait on the service are cancelled, and every later one fails at
    // once, so that a page held in such a call can hear the shutdown (see LibsecretStore about a
    // call that waits on an unlock prompt).
    void cancelKeyringCalls() { m_secrets.cancelWaitingCalls(); }

private:
    LibsecretStore m_secrets;
    Keychain m_keychain { m_secrets };
    AvatarCache m_avatars;
    // Last: it ends first, while the keychain it uses is still there.
    KeyringWorker m_keyringWorker;
};
