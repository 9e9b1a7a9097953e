/*
 * Changes how the process takes SIGHUP and SIGPIPE, each just when it still has its default
 * action, and lets a forked child restore SIGPIPE, because an ignored signal stays ignored across
 * exec.
 */
#include "runtime/platform/process/end_signals.h"

#include <signal.h>
#include <unistd.h>

namespace qel {
namespace {

void on_hang_up(int) {
    // kill() is safe in a handler; the process's SIGTERM handling decides.
    ::kill(::getpid(), SIGTERM);
}

bool at_default(int sig) {
    struct sigaction now {};
    // The null new action makes this a pure query; if it fails, the signal counts as taken and is
    // left alone.
    return ::sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
}

}  // namespace

void take_outside_end_signals() noexcept {
    if (at_default(SIGHUP)) {
        struct sigaction ours {};
        ours.sa_handler = on_hang_up;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        ::sigaction(SIGHUP, &ours, nullptr);
    }
    if (at_default(SIGPIPE)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

void give_child_broken_pipes_back() noexcept {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(SIGPIPE, &plain, nullptr);
}

}  // namespace qel
