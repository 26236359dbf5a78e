#pragma once

// How the user activated a notification, as the centre reports it. Only ActionButtonClicked
// and ContentsClicked choose their own handlers; every other value closes.
enum class ActivationType {
    None = 0,
    ContentsClicked = 1,
    ActionButtonClicked = 2,
    Replied = 3,
    AdditionalActionClicked = 4,
};
