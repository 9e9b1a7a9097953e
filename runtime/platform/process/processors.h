// The processors a process may use and those idle just now: what a routine
// that shares its work among threads sizes its helpers by.
#pragma once

namespace qel {

// The processors the calling thread may run on (its affinity), at least 1.
// A process pinned to some cores gets that many, whatever the machine has.
unsigned usable_processors();

// The processors with nothing to run this instant besides the caller: the
// processors online less the threads runnable now, the caller among them.
// 0 where that cannot be read.
unsigned idle_processors();

}  // namespace qel
