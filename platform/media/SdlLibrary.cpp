// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlLibrary.h"

#include <dlfcn.h>

namespace {

// The runtime's soname, as the -dev package's link names it.
constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

// An empty error is the only mark of a usable library: when it is set, some pointers in library
// may be null and others valid.
struct Loaded {
  SdlLibrary library{};
  std::string error;
};

// Fills one field from the open handle. Only the first missing symbol is recorded in error; later
// failures leave that message as it is.
template <class Function>
bool Resolve(void* handle, const char* symbol, Function& function, std::string& error) {
  // The cast takes its type from the field passed in, so the compiler cannot notice a symbol name
  // paired with the wrong field.
  function = reinterpret_cast<Function>(dlsym(handle, symbol));
  if (!function && error.empty()) error = std::string(kSdlSoname) + " has no " + symbol;
  return function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
  // SDL's symbols out of the lookups of libraries loaded afterwards.
  void* handle = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read once into a variable, because dlerror clears its message when called.
    const char* reason = dlerror();
    loaded.error = reason ? reason : std::string("cannot load ") + kSdlSoname;
    return loaded;
  }
  SdlLibrary& l = loaded.library;
  std::string& e = loaded.error;
  Resolve(handle, "SDL_getenv", l.getenv, e);
  Resolve(handle, "SDL_SetHint", l.setHint, e);
  Resolve(handle, "SDL_ResetHint", l.resetHint, e);
  Resolve(handle, "SDL_GetError", l.getError, e);
  Resolve(handle, "SDL_ClearError", l.clearError, e);
  Resolve(handle, "SDL_GetNumAudioDrivers", l.getNumAudioDrivers, e);
  Resolve(handle, "SDL_GetAudioDriver", l.getAudioDriver, e);
  Resolve(handle, "SDL_GetCurrentAudioDriver", l.getCurrentAudioDriver, e);
  Resolve(handle, "SDL_InitSubSystem", l.initSubSystem, e);
  Resolve(handle, "SDL_QuitSubSystem", l.quitSubSystem, e);
  Resolve(handle, "SDL_OpenAudioDevice", l.openAudioDevice, e);
  Resolve(handle, "SDL_PauseAudioDevice", l.pauseAudioDevice, e);
  Resolve(handle, "SDL_LockAudioDevice", l.lockAudioDevice, e);
  Resolve(handle, "SDL_UnlockAudioDevice", l.unlockAudioDevice, e);
  Resolve(handle, "SDL_GetAudioDeviceStatus", l.getAudioDeviceStatus, e);
  Resolve(handle, "SDL_CloseAudioDevice", l.closeAudioDevice, e);
  // The handle stays open even so: a library without all of these is simply not used.
  return loaded;
}

}  // namespace

const SdlLibrary* LoadSdlLibrary(std::string* why) {
  // Initialised once even with concurrent callers; a failure is kept too, so later calls report
  // the same reason without retrying.
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    if (why) *why = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}
