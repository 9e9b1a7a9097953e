// The threads of this process as the system lists them, and their names:
// what a run's end reports to show that the threads it started have ended.
#pragma once

#include <string>
#include <vector>

namespace qel {

// Names the calling thread (the system keeps the first 15 bytes), so that
// the list below and a debugger tell the program's threads apart.
void name_this_thread(const char* name);

// The names of every thread of this process except the calling one, in the
// order the system lists them; empty when the list cannot be read.
std::vector<std::string> other_thread_names();

}  // namespace qel
