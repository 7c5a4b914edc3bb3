// Not yet built: effect D. Until it lands the entry only sets up the video
// mode the rest of the show expects it to leave.
#include "platform/services.h"
#include "show/effects/effects.h"

namespace show {

void runEffectD() {
  platform::setVideoMode(0x13);
}

}  // namespace show
