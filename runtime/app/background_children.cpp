// Background child processes of the program.
#include "runtime/app/background_children.h"

#include <signal.h>
#include <sys/wait.h>

namespace qel {

std::vector<pid_t> g_children;
std::mutex g_children_mutex;

void background_children_add(pid_t child) {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_children.push_back(child);
}

void background_children_stop() {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    for (pid_t child : g_children) {
        // A process cannot be given another's exit code here; it is killed
        // and reaped so that no zombie outlives this process's run.
        if (::kill(child, SIGKILL) == 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    }
    g_children.clear();
}

}  // namespace qel
