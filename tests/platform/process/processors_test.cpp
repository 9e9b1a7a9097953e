// The idle processors read from the load file's text: the runnable count
// before the slash against the processors online, and nothing for a text
// of another form.
#include <gtest/gtest.h>

#include "runtime/platform/process/processors.h"

namespace qel {
namespace {

TEST(IdleProcessors, AreTheOnlineOnesLessTheRunnableThreads) {
    struct Case {
        const char* text;
        long online;
        unsigned idle;
    };
    const Case cases[] = {
        {"0.52 0.58 0.59 3/467 12345\n", 15, 12},
        {"27.00 30.12 22.40 15/590 9000\n", 15, 0},
        {"61.20 50.00 40.00 72/857 27961\n", 15, 0},
        {"0.00 0.00 0.00 1/80 100\n", 1, 0},
        {"0.00 0.00 0.00 1/80 100\n", 4, 3},
        {"1.0 1.0 1.0 12/99", 64, 52},   // no end of line
        {"1.0 1.0 1.0 0/99 1\n", 8, 0},  // never less than the caller itself
        {"1.0 1.0 1.0 /99 1\n", 8, 0},
        {"1.0 1.0 1.0 3 99 1\n", 8, 0},
        {"1.0 1.0 3/99\n", 8, 0},
        {"", 8, 0},
        {"1.0 1.0 1.0 99999999999999999999/5 1\n", 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idle_processors_of(c.text, c.online), c.idle) << '"' << c.text << "\" with " << c.online << " online";
}

}  // namespace
}  // namespace qel
