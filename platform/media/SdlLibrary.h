// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <SDL.h>

#include <string>

// SDL2 is opened only when the fallback output is: a program that sounds through the server's
// own protocol never maps it, nor the display and sound libraries it pulls in (about 9 ms of
// every start-up on a 2-core machine). The functions the fallback calls, resolved once.
struct SdlLibrary {
  decltype(&SDL_getenv) getenv;
  decltype(&SDL_SetHint) setHint;
  decltype(&SDL_ResetHint) resetHint;
  decltype(&SDL_GetError) getError;
  decltype(&SDL_ClearError) clearError;
  decltype(&SDL_GetNumAudioDrivers) getNumAudioDrivers;
  decltype(&SDL_GetAudioDriver) getAudioDriver;
  decltype(&SDL_GetCurrentAudioDriver) getCurrentAudioDriver;
  decltype(&SDL_InitSubSystem) initSubSystem;
  decltype(&SDL_QuitSubSystem) quitSubSystem;
  decltype(&SDL_OpenAudioDevice) openAudioDevice;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
  decltype(&SDL_LockAudioDevice) lockAudioDevice;
  decltype(&SDL_UnlockAudioDevice) unlockAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) getAudioDeviceStatus;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice;
};

// The library, loaded on the first call and never unloaded (closing threads may still use it
// while the program exits); nullptr when it cannot be loaded, with the reason in *why.
// Thread-safe.
const SdlLibrary* LoadSdlLibrary(std::string* why);
