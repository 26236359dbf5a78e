#pragma once

#include "util/GRefPtr.h"

#include <gio/gio.h>
#include <string>
#include <utility>
#include <vector>

// How the window and the web engine draw, chosen before either starts. Without a GPU render node
// (a virtual display, a virtual machine, a machine without graphics drivers) OpenGL runs on the
// processor: the engine's DMA-BUF path shows nothing at all there, so its frames go through shared
// memory; and GTK draws the window with its software renderer, because compiling its GL shaders
// on the processor costs a first start about half a second and keeps a GL context in memory for
// what is a title bar around the page. A value the user set in the environment always wins.
void chooseRenderingPaths();

// The settings chooseRenderingPaths makes on a machine with or without a render node, given the
// environment as it is now: name and value of each variable it sets.
using RenderingSettings = std::vector<std::pair<std::string, std::string>>;
RenderingSettings renderingSettingsFor(bool hasRenderNode);
// Sets them in this process's environment, remembered as the host's own choice.
void applyRenderingSettings(const RenderingSettings&);

// A launch context for the programs the host opens (the browser, the file manager): it carries the
// display's start-up notification, and leaves out the variables the host set for itself, so that
// those programs choose how to draw on their own.
GRefPtr<GAppLaunchContext> launchContextForOtherPrograms();
