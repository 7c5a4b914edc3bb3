#pragma once
// The typed text pages over the title picture.
#include <cstdint>

namespace show {

// Frames per typed byte: 1 as stored, 2 for the middle page, 3 for the last.
extern std::uint32_t typingDelay;

const std::uint8_t* creditsPage();
const std::uint8_t* newsPage();
const std::uint8_t* closingPage();

// Types a page; returns the code of the key that ended it, or 0.
int typePage(const std::uint8_t* text);

}  // namespace show
