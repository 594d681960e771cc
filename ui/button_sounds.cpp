/*
 * Settles once where each sound comes from, then plays from that stored choice without searching
 * again. The sources and the mute flag share g_sounds, which starts zeroed: until InitButtonSounds
 * has run, both sources are SOUNDSOURCE_NONE and nothing plays.
 */
#include "ui/button_sounds.h"

#include <windows.h>
#include <mmsystem.h>

#include "config/config_keys.h"
#include "support/file_stream.h"
#include "ui/skin_files.h"

namespace {

// Indexed by ButtonSound, so the order must follow SOUND_HOVER and SOUND_CLICK.
const char* const kSoundNames[] = {"HOVER", "CLICK"};

// Window thread only.
struct SOUNDSTATE {
  bool muted;
  ButtonSoundSource sources[2];
};
SOUNDSTATE g_sounds = {};

bool SkinFileExists(const char* name, char* path, size_t size) {
  return BuildSkinFilePath(name, "wav", path, size) && IsExistingFile(path);
}

}  // namespace

void InitButtonSounds() {
  g_sounds.muted = GetMediaForegroundMute();
  HMODULE module = GetModuleHandleA(nullptr);
  for (int i = 0; i < 2; ++i) {
    char path[MAX_PATH];
    if (FindResourceA(module, kSoundNames[i], "WAVE"))
      g_sounds.sources[i] = SOUNDSOURCE_RESOURCE;
    else if (SkinFileExists(kSoundNames[i], path, sizeof(path)))
      g_sounds.sources[i] = SOUNDSOURCE_FILE;
    else
      g_sounds.sources[i] = SOUNDSOURCE_NONE;
  }
}

void PlayButtonSound(ButtonSound sound, bool wait) {
  if (g_sounds.muted) return;
  const char* name = kSoundNames[sound];
  // SND_NODEFAULT keeps the system from playing its default sound when this one cannot be found.
  DWORD flags = SND_NODEFAULT | (wait ? 0 : SND_ASYNC);
  switch (g_sounds.sources[sound]) {
    case SOUNDSOURCE_RESOURCE:
      PlaySoundA(name, GetModuleHandleA(nullptr), flags | SND_RESOURCE);
      return;
    case SOUNDSOURCE_FILE: {
      char path[MAX_PATH];
      // Only the kind of source is stored, so the path is built anew for each play.
      if (BuildSkinFilePath(name, "wav", path, sizeof(path))) PlaySoundA(path, nullptr, flags | SND_FILENAME);
      return;
    }
    case SOUNDSOURCE_NONE:
      return;
  }
}

void SetSoundsMuted(bool on) {
  // An unchanged flag ends here and causes no write to the settings.
  if (g_sounds.muted == on) return;
  g_sounds.muted = on;
  SetMediaForegroundMute(on);
}

bool AreSoundsMuted() { return g_sounds.muted; }

ButtonSoundSource GetButtonSoundSource(ButtonSound sound) { return g_sounds.sources[sound]; }
