// qel_port with its environment writes watched: every setenv, putenv,
// unsetenv and clearenv of the run is noted with the number of threads the
// process had started before it, and at the end of the run the environment's
// array and texts are compared with their image at the first thread's start.
// The report goes to the file QEL_ENV_WATCH_REPORT names, read before the
// run, when the run returns or ends the process early; the real program has
// no such switch.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/app/whole_program.h"

extern char** environ;

namespace {

std::atomic<int> g_threads_started{0};

struct Watch {
    std::mutex mutex;
    std::vector<std::string> writes;  // "call NAME after_threads=N"
    char** array = nullptr;           // the environment when the first thread started
    std::vector<std::string> texts;
    bool imaged = false;
};

Watch& watch() {
    static Watch* w = new Watch;  // used from the first write on, until the process ends
    return *w;
}

void note(const char* call, const char* name) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    std::string line = std::string(call) + " " + (name != nullptr ? name : "-");
    if (line.find('=') != std::string::npos) line.erase(line.find('='));  // putenv's value is not reported
    w.writes.push_back(line + " after_threads=" + std::to_string(g_threads_started.load()));
}

std::vector<std::string> texts_now() {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

std::string g_report;  // the report's path, empty for none

void write_report(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return;
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    std::fprintf(f, "threads_started %d\n", g_threads_started.load());
    for (const std::string& line : w.writes) std::fprintf(f, "write %s\n", line.c_str());
    const bool same = w.imaged && w.array == environ && w.texts == texts_now();
    std::fprintf(f, "environment_unchanged %d\n", same ? 1 : 0);
    std::fclose(f);
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    note("setenv", name);
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
    note("unsetenv", name);
    static const auto real = next<int (*)(const char*)>("unsetenv");
    return real(name);
}

extern "C" int putenv(char* entry) {
    note("putenv", entry);
    static const auto real = next<int (*)(char*)>("putenv");
    return real(entry);
}

extern "C" int clearenv() {
    note("clearenv", nullptr);
    static const auto real = next<int (*)()>("clearenv");
    return real();
}

// A close that finds a driver's compile still running ends the process
// through _exit once its saves are written, without returning from the run:
// the report is written there too, so that it covers every way a run ends.
extern "C" void _exit(int status) {
    static std::atomic<bool> written{false};
    if (!g_report.empty() && !written.exchange(true)) write_report(g_report.c_str());
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    if (g_threads_started.fetch_add(1) == 0) {
        Watch& w = watch();
        std::lock_guard lock(w.mutex);
        w.array = environ;
        w.texts = texts_now();
        w.imaged = true;
    }
    static const auto real =
        next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    return real(thread, attr, start, arg);
}

int main(int argc, char** argv) {
    const char* given = std::getenv("QEL_ENV_WATCH_REPORT");
    g_report = given != nullptr ? given : "";
    qel::WholeProgram program;
    const int result = qel::qel_main(argc, argv, program.parts());
    if (!g_report.empty()) write_report(g_report.c_str());
    std::fflush(nullptr);
    std::_Exit(result);
}
