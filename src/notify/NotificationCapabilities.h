#pragma once

// What the desktop's notification service offers (its advertised capabilities).
struct NotificationCapabilities {
    bool actions { false }; // buttons and a clickable body
    bool bodyMarkup { false }; // reads markup in the body text
    bool sound { false }; // plays a "sound-file" hint itself
};
