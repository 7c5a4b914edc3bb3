#pragma once
#include <cstdint>

namespace show {

// The program's entry: start-up, the whole sequence, the finale, shutdown.
[[noreturn]] void runShow();
[[noreturn]] void shutdown();
[[noreturn]] void outOfMemoryExit();

// Memory from the platform's arenas, and the two ways a failed allocation
// ends the program: the orderly exit with the out-of-memory message (the
// player, effects A, C and E), or straight back to DOS with status 1, no
// shutdown (effects B, D and F).
void* allocateOrExit(std::uint32_t size);
void* allocateOrLeave(std::uint32_t size);
void finale();

}  // namespace show
