#pragma once

class MethodDispatcher;
class PreferencesStore;

// The page's own preferences, kept in the store under "Preferences".
void bindPreferenceMethods(MethodDispatcher&, PreferencesStore&);
