// The link of a run without the widescreen gameplay hook.
#include "runtime/widescreen_gameplay/widescreen_link.h"

namespace qel::widescreen {

WidescreenLink& no_widescreen() {
    // process-wide: a link that does nothing, the same for every caller
    static WidescreenLink none;
    return none;
}

}  // namespace qel::widescreen
