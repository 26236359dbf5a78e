#pragma once

#include <functional>

// The agent's main thread runs the web page and its script engine; its serial task queue is the
// default GLib main context.
bool isMainThread();

// Runs the task later on the main thread, after every task posted before it, even when called on
// the main thread itself. Callable from any thread. A failure escaping the task is logged; it never
// unwinds into GLib.
void postToMainQueue(std::function<void()> task);
