// The pad record lives with the platform layer, below the network codec
// that carries it; the input code reaches it here too.
#pragma once

#include "runtime/platform/input/pad_state.h"
