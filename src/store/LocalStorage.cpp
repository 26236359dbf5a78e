/*
 * Ties the keyring, its worker thread and the avatar cache together.
 */
#include "store/LocalStorage.h"

#include "store/Keychain.h"
#include "store/LibsecretStore.h"

// One block, co-owned with the worker's thread; secrets comes first because keychain is built on
// it.
struct LocalStorage::Keyring {
    LibsecretStore secrets;
    Keychain keychain { secrets };
};

LocalStorage::LocalStorage(std::function<std::string()> bundleIdentifier, PreferencesStore& preferences)
    : m_keyring(std::make_shared<Keyring>())
    , m_avatars(AvatarCache::userCacheRoot(), std::move(bundleIdentifier), preferences)
    , m_keyringWorker(m_keyring)
{
}

LocalStorage::~LocalStorage()
{
    // The worker waits (within a bound) for the call in hand when it ends.
    cancelKeyringCalls();
}

Keychain& LocalStorage::keychain()
{
    return m_keyring->keychain;
}

void LocalStorage::cancelKeyringCalls()
{
    m_keyring->secrets.cancelWaitingCalls();
    // Cancelling may not end a call held by a prompt; this answers the page regardless.
    m_keyringWorker.abandonWaitingCalls();
}
