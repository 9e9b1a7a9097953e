// Setting a process environment variable while other threads may be reading
// the environment: the program reads its start copy, but the libraries it
// loads (the graphics driver, SDL) call getenv at any time, and setenv is not
// safe beside them. The run's first step is the one writer.
#pragma once

#include <string>

namespace qel {

// A variable that exists is replaced through setenv, which swaps one pointer
// of the environment array and keeps the old text. A new one would make
// setenv grow the array with realloc and free the old one under a reader's
// feet: instead a longer copy is published, and every array handed out is
// kept for the life of the process. False when memory ran out.
bool set_shared_environment(const std::string& name, const std::string& value);

}  // namespace qel
