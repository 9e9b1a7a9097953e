// Background copies of the program that this process started: kept so that
// a failing or ending run can end them.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace qel {

extern std::vector<pid_t> g_children;
extern std::mutex g_children_mutex;

// Records a started child for the end of the run.
void background_children_add(pid_t child);

// Ends every recorded child, in list order, reaps it and empties the list.
void background_children_stop();

}  // namespace qel
