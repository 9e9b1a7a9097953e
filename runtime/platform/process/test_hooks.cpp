// The process's test hooks.
#include "runtime/platform/process/test_hooks.h"

namespace qel {

TestHooks& test_hooks() {
    // process-wide: a test's seams
    static TestHooks hooks;
    return hooks;
}

}  // namespace qel
