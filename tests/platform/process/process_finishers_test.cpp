// The finishers of the process: an early end runs them before it ends the
// process, and exit runs those not yet run. Each case runs in a child of its
// own, since the finishers are the process's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/platform/process/process_finishers.h"

namespace qel {
namespace {

int g_pipe = -1;

void say(const char* word) {
    if (::write(g_pipe, word, 1) != 1) std::abort();
}

// Runs `body` in a child with its finishers; what they said, in order.
template <typename Body>
std::string run_child(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        g_pipe = fds[1];
        body();
        std::exit(0);
    }
    ::close(fds[1]);
    std::string heard;
    char c;
    while (::read(fds[0], &c, 1) == 1) heard += c;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) heard += "!";
    return heard;
}

TEST(ProcessFinishers, RunOnceInTheReverseOrderOfTheirAddingByAnEarlyEndOrByExit) {
    struct Case {
        const char* name;
        void (*body)();
        const char* heard;
    };
    const Case cases[] = {
        {"exit alone", [] {
             at_process_end([] { say("a"); });
             at_process_end([] { say("b"); });
         },
         "ba"},
        {"an early end, then exit", [] {
             at_process_end([] { say("a"); });
             at_process_end([] { say("b"); });
             finish_process();
             say("|");
             ::_exit(0);  // the early end: exit's handlers do not run
         },
         "ba|"},
        {"an early end before exit", [] {
             at_process_end([] { say("a"); });
             finish_process();
             finish_process();
         },
         "a"},
        {"a finisher that ends the process again", [] {
             at_process_end([] { say("a"); });
             at_process_end([] {
                 say("b");
                 finish_process();  // returns at once: the run has begun
                 say("c");
             });
         },
         "bca"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_child(c.body), c.heard) << c.name;
}

}  // namespace
}  // namespace qel
