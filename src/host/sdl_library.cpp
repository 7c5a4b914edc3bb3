/*
 * Opens the SDL2 shared library at run time and looks up each listed function by name; `sdl` keeps
 * null pointers until loadSdl() has found them all.
 */
#ifdef SHOW386_HAVE_SDL
#include "host/sdl_library.h"

#include <dlfcn.h>
#include <link.h>

namespace host {

SdlLibrary sdl;

namespace {
// SDL2's soname: every build of SDL 2 answers to it.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// The file the loader found for it.
std::string loadedFrom(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return kSdlLibrary;
}
}  // namespace

bool loadSdl(std::string& error) {
  // Set only on success, so a failed load is tried afresh at the next call.
  static bool loaded = false;
  if (loaded) return true;
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a run.
  void* handle = ::dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = std::string("cannot load SDL2 for the window (") + (why ? why : kSdlLibrary) +
            "); install SDL2, or use --headless to run without a window";
    return false;
  }
  SdlLibrary table;
// Returns from loadSdl() at the first missing name; the message comes before dlclose() because
// loadedFrom() needs the open handle.
#define SHOW386_SDL_LOOKUP(name)                                                        \
  table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handle, #name));          \
  if (!table.name) {                                                                    \
    error = "cannot use SDL2 for the window: " + loadedFrom(handle) + " lacks " #name + \
            "; install SDL2, or use --headless to run without a window";                \
    ::dlclose(handle);                                                                  \
    return false;                                                                       \
  }
  SHOW386_SDL_FUNCTIONS(SHOW386_SDL_LOOKUP)
#undef SHOW386_SDL_LOOKUP
  sdl = table;
  // The handle stays open, since the pointers in `sdl` lead into the library.
  loaded = true;
  return true;
}

}  // namespace host
#endif
