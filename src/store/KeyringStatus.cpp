#include "store/KeyringStatus.h"

KeyringStatus KeyringStatus::success()
{
    return { true, 0, keyringTextForCode(0) };
}

std::string keyringTextForCode(int code)
{
    switch (code) {
    case 0:
        return "No error.";
    case KeyringCode::ItemNotFound:
        return "The specified item could not be found in the keyring.";
    case KeyringCode::DuplicateItem:
        return "The specified item already exists in the keyring.";
    case KeyringCode::Locked:
        return "The keyring holding the item is locked.";
    case KeyringCode::InvalidName:
        return "The service or account name holds a NUL character.";
    }
    return "Unknown keyring status " + std::to_string(code) + ".";
}
