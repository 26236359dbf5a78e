#pragma once

#include <string>

// What the keyring answered. Codes and texts come from libsecret (the GError's code and message);
// the answers libsecret gives without an error get codes and texts of ours (below).
struct KeyringStatus {
    bool ok { true };
    int code { 0 };
    std::string text;

    static KeyringStatus success();
    static KeyringStatus failure(int code, std::string text) { return { false, code, std::move(text) }; }
    // What libsecret answers for a call that was cancelled: GIO's own error.
    static KeyringStatus cancelled();
};

// Our own codes, for what libsecret reports without an error.
namespace KeyringCode {
// No item with that service and account. Its text: "The specified item could not be found in the keyring."
constexpr int ItemNotFound = -25300;
// An item with that service and account is already there (adding without replacing).
// Its text: "The specified item already exists in the keyring."
constexpr int DuplicateItem = -25299;
// The item is there but its collection is locked, so its secret cannot be read or changed.
// Its text: "The keyring holding the item is locked."
constexpr int Locked = -25350;
// The service or account name holds a NUL character, which the keyring's attributes cannot hold.
// Its text: "The service or account name holds a NUL character."
constexpr int InvalidName = -25351;
} // namespace KeyringCode

// The texts of our codes, and "No error." for success (0).
std::string keyringTextForCode(int code);
