// The link of a run without the widescreen gameplay hook.
#include "runtime/widescreen_gameplay/widescreen_link.h"

namespace qel::widescreen {

WidescreenLink& no_widescreen() {
    static WidescreenLink none;
    return none;
}

}  // namespace qel::widescreen
