#pragma once
// SDL2 is loaded when a window opens, not when the program starts: a run
// without a window (headless, --help, the contact sheet) then never maps the
// fifty libraries SDL brings with it (about 5 ms of every start, and what a
// fork of the run must copy). Every SDL function the window calls is in the
// table below and called through it (sdl.SDL_Init(...)); one called by its
// own name would not link, since the program is not linked with SDL.
#include <SDL.h>

#include <string>

// The SDL functions the window calls.
#define SHOW386_SDL_FUNCTIONS(X) \
  X(SDL_CloseAudioDevice)        \
  X(SDL_CreateRenderer)          \
  X(SDL_CreateTexture)           \
  X(SDL_CreateWindow)            \
  X(SDL_DestroyRenderer)         \
  X(SDL_DestroyTexture)          \
  X(SDL_DestroyWindow)           \
  X(SDL_GL_GetProcAddress)       \
  X(SDL_GetCurrentDisplayMode)   \
  X(SDL_GetCurrentVideoDriver)   \
  X(SDL_GetDisplayUsableBounds)  \
  X(SDL_GetError)                \
  X(SDL_GetRendererInfo)         \
  X(SDL_GetRendererOutputSize)   \
  X(SDL_GetWindowDisplayIndex)   \
  X(SDL_GetWindowFlags)          \
  X(SDL_Init)                    \
  X(SDL_InitSubSystem)           \
  X(SDL_LockAudioDevice)         \
  X(SDL_OpenAudioDevice)         \
  X(SDL_PauseAudioDevice)        \
  X(SDL_PollEvent)               \
  X(SDL_Quit)                    \
  X(SDL_RenderClear)             \
  X(SDL_RenderCopy)              \
  X(SDL_RenderPresent)           \
  X(SDL_SetHint)                 \
  X(SDL_SetRenderDrawColor)      \
  X(SDL_SetWindowFullscreen)     \
  X(SDL_SetWindowMinimumSize)    \
  X(SDL_SetWindowTitle)          \
  X(SDL_ShowCursor)              \
  X(SDL_ShowWindow)              \
  X(SDL_UnlockAudioDevice)       \
  X(SDL_UpdateTexture)

namespace host {

struct SdlLibrary {
#define SHOW386_SDL_POINTER(name) decltype(&::name) name = nullptr;
  SHOW386_SDL_FUNCTIONS(SHOW386_SDL_POINTER)
#undef SHOW386_SDL_POINTER
};

// The table, filled by loadSdl().
extern SdlLibrary sdl;

// Loads SDL2 once; true when every function is there. Otherwise false with
// a line naming the library and what failed.
bool loadSdl(std::string& error);

}  // namespace host
