/*
 * Declares the hookup through which script calls read and change autostart.
 */
#pragma once

class AutostartLoginItem;
class MethodDispatcher;

// "isLaunchAtStartup" and "setLaunchAtStartup".
void bindLoginItemMethods(MethodDispatcher&, AutostartLoginItem&);
