// The processors a process may use and those idle just now: what a routine
// that shares its work among threads sizes its helpers by.
#pragma once

namespace qel {

// The processors the calling thread may run on (its affinity), at least 1.
// A process pinned to some cores gets that many, whatever the machine has.
unsigned usable_processors();

// The processors with nothing to run this instant besides the caller: the
// processors online less the threads runnable now, the caller among them.
// 0 where that cannot be read. Cheap enough to ask before each large copy:
// the load file stays open and the online count is read once.
unsigned idle_processors();

// The same from the text of /proc/loadavg ("0.52 0.58 0.59 3/467 12345":
// the runnable count before the slash) and the processors online; 0 for a
// text that does not have that form.
unsigned idle_processors_of(const char* loadavg_text, long online);

}  // namespace qel
