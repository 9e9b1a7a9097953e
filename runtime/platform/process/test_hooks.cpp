// The process's test hooks.
#include "runtime/platform/process/test_hooks.h"

namespace qel {

TestHooks& test_hooks() {
    static TestHooks hooks;
    return hooks;
}

}  // namespace qel
