// The signals that end a run from outside its window: a hang-up goes where
// SIGTERM goes, a write to a reader that left fails instead of ending the
// process, and a signal the process was started with ignored stays so.
// Each case runs in a child of its own, since signal dispositions are the
// process's.
#include "runtime/platform/process/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace qel {
namespace {

// process-wide: set by the SIGTERM handler of a test's own child, which is handed no argument
volatile sig_atomic_t g_terminated = 0;

void on_term(int) { g_terminated = 1; }

// The child's exit status, or 128 + the signal that ended it.
int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void handle_term() {
    struct sigaction term {};
    term.sa_handler = on_term;
    sigemptyset(&term.sa_mask);
    ::sigaction(SIGTERM, &term, nullptr);
}

TEST(EndSignals, AHangUpEndsTheRunAsSigtermDoesAndABrokenPipeFailsTheWrite) {
    // Caught: a closed terminal ended the process at once (SIGHUP's default),
    // without the close that saves what the player earned.
    EXPECT_EQ(in_child([] {
                  handle_term();
                  take_outside_end_signals();
                  // A signal a single-threaded process sends itself is taken
                  // before kill() returns, and so is the SIGTERM it passes on.
                  ::kill(::getpid(), SIGHUP);
                  return g_terminated == 1 ? 0 : 1;
              }),
              0);
    // Caught: a write to the X server's socket as it closed ended the
    // process by SIGPIPE before the connection's loss was taken as a close.
    EXPECT_EQ(in_child([] {
                  take_outside_end_signals();
                  int fds[2];
                  if (::pipe(fds) != 0) return 2;
                  ::close(fds[0]);
                  const char byte = 1;
                  return ::write(fds[1], &byte, 1) == -1 && errno == EPIPE ? 0 : 1;
              }),
              0);
    // A child the program starts gets the broken-pipe signal back.
    EXPECT_EQ(in_child([] {
                  take_outside_end_signals();
                  give_child_broken_pipes_back();
                  int fds[2];
                  if (::pipe(fds) != 0) return 2;
                  ::close(fds[0]);
                  const char byte = 1;
                  (void)!::write(fds[1], &byte, 1);
                  return 0;
              }),
              128 + SIGPIPE);
}

TEST(EndSignals, ASignalTheProcessWasStartedWithIgnoredStaysIgnored) {
    // Started under nohup: the hang-up stays ignored, no SIGTERM follows it.
    EXPECT_EQ(in_child([] {
                  ::signal(SIGHUP, SIG_IGN);
                  handle_term();
                  take_outside_end_signals();
                  ::kill(::getpid(), SIGHUP);
                  struct sigaction now {};
                  ::sigaction(SIGHUP, nullptr, &now);
                  return g_terminated == 0 && now.sa_handler == SIG_IGN ? 0 : 1;
              }),
              0);
}

}  // namespace
}  // namespace qel
