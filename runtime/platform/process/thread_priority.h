// Thread priority: the one place that changes the scheduling priority of the
// calling thread. Raising a priority takes a privilege most users lack; the
// callers decide how to report a refusal, which only costs smoothness.
#pragma once

namespace qel {

// Gives the calling thread the nice value `nice` (lower is more urgent), or
// with `relative` its present nice value plus `nice`. Returns 0 when done,
// else the errno value of the refusal (EPERM or EACCES without the privilege).
int set_thread_nice(int nice, bool relative = false);

}  // namespace qel
