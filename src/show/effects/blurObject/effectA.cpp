// Not yet built: effect A. Until it lands the entry only sets up the video
// mode the rest of the show expects it to leave.
#include "platform/services.h"
#include "show/effects/effects.h"

namespace show {

void runEffectA() {
  platform::setVideoMode(0x13);
}

}  // namespace show
