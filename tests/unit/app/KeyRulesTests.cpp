/*
 * Checks which key presses the host acts on itself and which it leaves alone. Each table row pairs
 * a keyval and a modifier state with the expected action, and one loop passes the rows to
 * hostKeyActionFor. Ctrl+Shift with D or L gives an action; an added Alt, Super or Meta, a missing
 * Ctrl or Shift, or another letter gives None.
 */
#include "app/KeyRules.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    guint keyval;
    // Kept as plain bits so that rows can combine masks with |; the test casts to GdkModifierType
    // at the call.
    unsigned state;
    HostKeyAction expected;
};

constexpr unsigned ctrlShift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;

const KeyCase cases[] = {
    { "Ctrl+Shift+D", GDK_KEY_D, ctrlShift, HostKeyAction::ToggleDebugMode },
    { "Ctrl+Shift+d (lower-case keyval)", GDK_KEY_d, ctrlShift, HostKeyAction::ToggleDebugMode },
    { "Ctrl+Shift+L", GDK_KEY_L, ctrlShift, HostKeyAction::ToggleLogWindow },
    { "Caps Lock does not matter", GDK_KEY_D, ctrlShift | GDK_LOCK_MASK, HostKeyAction::ToggleDebugMode },
    { "Num Lock and other X bits do not matter", GDK_KEY_L, ctrlShift | (1u << 4) | GDK_BUTTON1_MASK,
        HostKeyAction::ToggleLogWindow },
    { "Ctrl+Alt+Shift+D passes through", GDK_KEY_D, ctrlShift | GDK_ALT_MASK, HostKeyAction::None },
    { "Ctrl+Shift+Super+D passes through", GDK_KEY_D, ctrlShift | GDK_SUPER_MASK, HostKeyAction::None },
    { "Ctrl+Shift+Meta+L passes through", GDK_KEY_L, ctrlShift | GDK_META_MASK, HostKeyAction::None },
    { "Ctrl+D without Shift", GDK_KEY_d, GDK_CONTROL_MASK, HostKeyAction::None },
    { "Shift+D without Ctrl", GDK_KEY_D, GDK_SHIFT_MASK, HostKeyAction::None },
    { "Ctrl+Shift+K is not ours", GDK_KEY_K, ctrlShift, HostKeyAction::None },
};

} // namespace

TEST(KeyRules, TableOfCombinations)
{
    for (const auto& c : cases)
        EXPECT_EQ(hostKeyActionFor(c.keyval, GdkModifierType(c.state)), c.expected) << c.name;
}
