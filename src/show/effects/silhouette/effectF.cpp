// Not yet built: effect F. Until it lands the entry only sets up the video
// mode the rest of the show expects it to leave.
#include "platform/services.h"
#include "show/effects/effects.h"

namespace show {

void runEffectF() {
  platform::setVideoMode(0x0D);
}

}  // namespace show
