/*
 * Picks the host's action by testing the whole set of modifiers first, then the key.
 */
#include "app/KeyRules.h"

HostKeyAction hostKeyActionFor(guint keyval, GdkModifierType state)
{
    constexpr unsigned significant
        = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
    if ((state & significant) != (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
        return HostKeyAction::None;
    // With Shift held the key value is GDK_KEY_D, so it is lowered before matching.
    switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_d:
        return HostKeyAction::ToggleDebugMode;
    case GDK_KEY_l:
        return HostKeyAction::ToggleLogWindow;
    default:
        return HostKeyAction::None;
    }
}
