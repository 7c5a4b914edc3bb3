// Not yet built: the page writer. Until it lands a page shows nothing and
// returns at once, which is all the sequence relies on.
#include "show/display/textPage.h"

#include "show/frame/programImage.h"

namespace show {

std::uint32_t typingDelay;

namespace {
StoredValues stored([] { typingDelay = 1; });
const std::uint8_t kEmptyPage[] = {0};
}  // namespace

const std::uint8_t* creditsPage() { return kEmptyPage; }
const std::uint8_t* newsPage() { return kEmptyPage; }
const std::uint8_t* closingPage() { return kEmptyPage; }

int typePage(const std::uint8_t*) { return 0; }

}  // namespace show
