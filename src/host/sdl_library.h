#pragma once
// SDL2 is loaded when a window opens, not when the program starts: a run
// without a window (headless, --help, the contact sheet) then never maps the
// fifty libraries SDL brings with it (about 5 ms of every start, and what a
// fork of the run must copy). Every SDL function the window calls is in the
// table below and reached through it; window.cpp includes this header
// instead of <SDL.h>.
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

// Below this line an SDL call in the including file goes through the table.
#ifndef SHOW386_SDL_LOADER
#define SHOW386_SDL_THROUGH_TABLE(name) host::sdl.name
#define SDL_CloseAudioDevice SHOW386_SDL_THROUGH_TABLE(SDL_CloseAudioDevice)
#define SDL_CreateRenderer SHOW386_SDL_THROUGH_TABLE(SDL_CreateRenderer)
#define SDL_CreateTexture SHOW386_SDL_THROUGH_TABLE(SDL_CreateTexture)
#define SDL_CreateWindow SHOW386_SDL_THROUGH_TABLE(SDL_CreateWindow)
#define SDL_DestroyRenderer SHOW386_SDL_THROUGH_TABLE(SDL_DestroyRenderer)
#define SDL_DestroyTexture SHOW386_SDL_THROUGH_TABLE(SDL_DestroyTexture)
#define SDL_DestroyWindow SHOW386_SDL_THROUGH_TABLE(SDL_DestroyWindow)
#define SDL_GL_GetProcAddress SHOW386_SDL_THROUGH_TABLE(SDL_GL_GetProcAddress)
#define SDL_GetCurrentDisplayMode SHOW386_SDL_THROUGH_TABLE(SDL_GetCurrentDisplayMode)
#define SDL_GetCurrentVideoDriver SHOW386_SDL_THROUGH_TABLE(SDL_GetCurrentVideoDriver)
#define SDL_GetDisplayUsableBounds SHOW386_SDL_THROUGH_TABLE(SDL_GetDisplayUsableBounds)
#define SDL_GetError SHOW386_SDL_THROUGH_TABLE(SDL_GetError)
#define SDL_GetRendererInfo SHOW386_SDL_THROUGH_TABLE(SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize SHOW386_SDL_THROUGH_TABLE(SDL_GetRendererOutputSize)
#define SDL_GetWindowDisplayIndex SHOW386_SDL_THROUGH_TABLE(SDL_GetWindowDisplayIndex)
#define SDL_GetWindowFlags SHOW386_SDL_THROUGH_TABLE(SDL_GetWindowFlags)
#define SDL_Init SHOW386_SDL_THROUGH_TABLE(SDL_Init)
#define SDL_InitSubSystem SHOW386_SDL_THROUGH_TABLE(SDL_InitSubSystem)
#define SDL_LockAudioDevice SHOW386_SDL_THROUGH_TABLE(SDL_LockAudioDevice)
#define SDL_OpenAudioDevice SHOW386_SDL_THROUGH_TABLE(SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice SHOW386_SDL_THROUGH_TABLE(SDL_PauseAudioDevice)
#define SDL_PollEvent SHOW386_SDL_THROUGH_TABLE(SDL_PollEvent)
#define SDL_Quit SHOW386_SDL_THROUGH_TABLE(SDL_Quit)
#define SDL_RenderClear SHOW386_SDL_THROUGH_TABLE(SDL_RenderClear)
#define SDL_RenderCopy SHOW386_SDL_THROUGH_TABLE(SDL_RenderCopy)
#define SDL_RenderPresent SHOW386_SDL_THROUGH_TABLE(SDL_RenderPresent)
#define SDL_SetHint SHOW386_SDL_THROUGH_TABLE(SDL_SetHint)
#define SDL_SetRenderDrawColor SHOW386_SDL_THROUGH_TABLE(SDL_SetRenderDrawColor)
#define SDL_SetWindowFullscreen SHOW386_SDL_THROUGH_TABLE(SDL_SetWindowFullscreen)
#define SDL_SetWindowMinimumSize SHOW386_SDL_THROUGH_TABLE(SDL_SetWindowMinimumSize)
#define SDL_SetWindowTitle SHOW386_SDL_THROUGH_TABLE(SDL_SetWindowTitle)
#define SDL_ShowCursor SHOW386_SDL_THROUGH_TABLE(SDL_ShowCursor)
#define SDL_ShowWindow SHOW386_SDL_THROUGH_TABLE(SDL_ShowWindow)
#define SDL_UnlockAudioDevice SHOW386_SDL_THROUGH_TABLE(SDL_UnlockAudioDevice)
#define SDL_UpdateTexture SHOW386_SDL_THROUGH_TABLE(SDL_UpdateTexture)
#endif
