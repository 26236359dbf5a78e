#pragma once

#include "store/AvatarCache.h"
#include "store/KeyringWorker.h"

#include <functional>
#include <memory>
#include <string>

class Keychain;
class PreferencesStore;

// The host's local storage for the page: passwords in the user's Secret Service and the avatar
// cache. The quit handshake clears the cache's files through avatars().clearData().
class KeyringAndAvatars {
public:
    KeyringAndAvatars(std::function<std::string()> bundleIdentifier, PreferencesStore&);
    ~KeyringAndAvatars();

    Keychain& keychain();
    AvatarCache& avatars() { return m_avatars; }
    // The keychain is used on this worker's thread only.
    KeyringWorker& keyringWorker() { return m_keyringWorker; }
    // At quit: keyring calls that wait on the service are cancelled, and every later one fails at
    // once; the page's calls that still wait (on an unlock prompt, which cancelling does not end)
    // are answered with their failure, so that a page held in such a call hears the shutdown.
    void cancelKeyringCalls();

private:
    // The Secret Service and the keychain on it, shared with the worker's thread, which may
    // outlive this object at exit.
    struct Keyring;

    std::shared_ptr<Keyring> m_keyring;
    AvatarCache m_avatars;
    // Last: it ends first.
    KeyringWorker m_keyringWorker;
};
