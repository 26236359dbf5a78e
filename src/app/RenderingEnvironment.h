#pragma once

// Chooses how the web engine hands its frames to the window, before the engine starts.
// Without a GPU render node (a virtual display, a machine without graphics drivers) the
// engine's DMA-BUF path shows nothing at all, so the host falls back to shared memory.
// A value the user set in the environment always wins.
void chooseWebRenderingPath();
