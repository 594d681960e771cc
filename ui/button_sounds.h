#pragma once
// The buttons' two sounds, "HOVER" (the mouse enters a button) and "CLICK", each a
// "WAVE" resource of the executable, else the skin file "<name>.wav", else absent;
// one mute flag for both, kept in "MediaForegroundMute".
enum ButtonSound { SOUND_HOVER = 0, SOUND_CLICK = 1 };

// Once, before the buttons are made: reads the mute flag and finds both sounds.
void InitButtonSounds();
// Nothing when muted or absent; with wait the call returns when the sound has ended.
void PlayButtonSound(ButtonSound sound, bool wait);
// A change is stored and written to the user file ("MediaForegroundMute" 0 or 1).
void SetSoundsMuted(bool on);
bool AreSoundsMuted();

// Where InitButtonSounds found a sound.
enum ButtonSoundSource { SOUNDSOURCE_NONE = 0, SOUNDSOURCE_RESOURCE = 1, SOUNDSOURCE_FILE = 2 };
ButtonSoundSource GetButtonSoundSource(ButtonSound sound);
