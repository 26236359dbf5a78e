/*
 * Builds the answers the keyring code hands on: a code with its text, taken from a fixed table for
 * our own codes and from GIO for a cancelled call.
 */
#include "store/KeyringStatus.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <gio/gio.h>

KeyringStatus KeyringStatus::success()
{
    return { true, 0, keyringTextForCode(0) };
}

KeyringStatus KeyringStatus::cancelled()
{
    // Taken from GIO itself, so that the text is the one a cancelled call gives, in the user's language.
    auto cancellable = adoptGRef(g_cancellable_new());
    // The error below is only set on a cancelled object, so without this step there would be none
    // to read.
    g_cancellable_cancel(cancellable.get());
    GUniquePtr<GError> error;
    g_cancellable_set_error_if_cancelled(cancellable.get(), &GOutPtr(error));
    return failure(error->code, error->message);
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
    // A code outside the table still gives a text with its number: 5 gives "Unknown keyring status
    // 5."
    return "Unknown keyring status " + std::to_string(code) + ".";
}
