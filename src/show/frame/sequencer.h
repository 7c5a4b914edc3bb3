#pragma once

namespace show {

// The program's entry: start-up, the whole sequence, the finale, shutdown.
[[noreturn]] void runShow();
[[noreturn]] void shutdown();
[[noreturn]] void outOfMemoryExit();
void finale();

}  // namespace show
