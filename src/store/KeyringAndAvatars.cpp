/*
 * Builds the password store and the avatar cache, and shares the keyring state with the worker
 * through a shared pointer.
 */
#include "store/KeyringAndAvatars.h"

#include "store/Keychain.h"
#include "store/LibsecretStore.h"

struct KeyringAndAvatars::Keyring {
    LibsecretStore secrets;
    // Holds a reference to secrets, which must therefore be declared first.
    Keychain keychain { secrets };
};

KeyringAndAvatars::KeyringAndAvatars(std::function<std::string()> bundleIdentifier, PreferencesStore& preferences)
    : m_keyring(std::make_shared<Keyring>())
    , m_avatars(AvatarCache::userCacheRoot(), std::move(bundleIdentifier), preferences)
    , m_keyringWorker(m_keyring)
{
}

KeyringAndAvatars::~KeyringAndAvatars()
{
    // The worker waits (within a bound) for the call in hand when it ends.
    cancelKeyringCalls();
}

Keychain& KeyringAndAvatars::keychain()
{
    return m_keyring->keychain;
}

void KeyringAndAvatars::cancelKeyringCalls()
{
    // The destructor calls this too, so it can run twice.
    m_keyring->secrets.cancelWaitingCalls();
    m_keyringWorker.abandonWaitingCalls();
}
