/*
 * Sorts the command line into flags, relaunch data, unknown flags and leftover arguments, and
 * merges those flags with the modifiers read from the keyboard.
 */
#include "app/LaunchOptions.h"

#include <gdk/gdk.h>
#include <string_view>

LaunchOptions parseLaunchOptions(int argc, char** argv)
{
    LaunchOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string_view argument(argv[i]);
        // At i = 0 stands the program's name; it goes to the remaining arguments even if it looks
        // like a flag.
        if (i && argument == "--debug")
            options.flags.alt = true;
        else if (i && argument == "--inspector")
            options.flags.alt = options.flags.shift = true;
        else if (i && argument == "--relaunch-after" && i + 2 < argc) {
            // Written by Relaunch: the old host's process identifier and the delay in seconds.
            RelaunchWait wait;
            wait.pid = static_cast<int>(g_ascii_strtoll(argv[i + 1], nullptr, 10));
            wait.delaySeconds = g_ascii_strtod(argv[i + 2], nullptr);
            options.relaunchAfter = wait;
            // Steps over the two values: with argc 4 and i = 1, 1 + 2 < 4 holds, and the loop goes
            // on at 4.
            i += 2;
        } else if (i && argument.starts_with("--"))
            options.unknownFlags.emplace_back(argument);
        else
            options.remainingArguments.emplace_back(argument);
    }
    return options;
}

// Either source is enough for each key.
LaunchModifiers combine(LaunchModifiers held, LaunchModifiers flags)
{
    return { held.alt || flags.alt, held.shift || flags.shift };
}

LaunchModifiers readHeldModifiers()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!keyboard)
        return {};
    GdkModifierType state = gdk_device_get_modifier_state(keyboard);
    return { (state & GDK_ALT_MASK) != 0, (state & GDK_SHIFT_MASK) != 0 };
}
