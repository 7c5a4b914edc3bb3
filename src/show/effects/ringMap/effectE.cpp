// Not yet built: effect E. Until it lands the entry only sets up the video
// mode the rest of the show expects it to leave.
#include "platform/services.h"
#include "show/effects/effects.h"

namespace show {

void runEffectE() {
  // Runs in the mode 13h the sequence set before it.
}

}  // namespace show
