// The process's threads from /proc/self/task: one folder per thread, its
// name in the folder's "comm" file.
#include "runtime/platform/process/process_threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qel {

void name_this_thread(const char* name) {
    const std::string shortened = std::string(name).substr(0, 15);
    // A refusal only leaves the program's own name on the thread.
    (void)::pthread_setname_np(::pthread_self(), shortened.c_str());
}

std::vector<std::string> other_thread_names() {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == self) continue;
        std::ifstream comm(it->path() / "comm");
        std::string name;
        // A thread that ended between the listing and the read has no name left.
        if (!std::getline(comm, name)) continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace qel
