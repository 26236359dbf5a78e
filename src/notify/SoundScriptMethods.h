/*
 * Declares the one function that makes the sound methods callable from script.
 */
#pragma once

class MethodDispatcher;
class PXSoundSelection;
class SoundService;

// "playSound", "getUserSelectedSoundFile" and "closeSoundSelectionPanel".
void bindSoundMethods(MethodDispatcher&, SoundService&, PXSoundSelection&);
