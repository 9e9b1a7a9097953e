// Picture signals for the screen fade: the process-wide picture words that
// the presenter, the scene source and the live renderer publish (pictures
// shown and the screen mode of the last one, the last picture taken, the
// last content and resume of the picture source), copied into the fade's
// own record before it decides whether the new screen is ready.
#pragma once

#include "runtime/host/ui/screen_transition.h"

namespace qel {

// Copies the shown, taken, content and resume words into `hold`; the hold
// request and readiness are the presenter tick's to carry.
void read_picture_signals(ui::PictureHold& hold);

}  // namespace qel
