// Environment writes beside readers: a new variable is published in a new
// array and leaves the one a reader holds whole (setenv would grow it with
// realloc and hand the old block back to the allocator); a variable that
// exists is replaced in the array; threads reading the environment while
// many variables are added survive.
#include "runtime/platform/process/shared_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Names no earlier test (or repetition) of this process has set.
int g_round = 0;
std::string unique_name(const char* stem, int i) {
    return std::string("QEL_TEST_SHARED_ENV_") + stem + "_" + std::to_string(g_round) + "_" + std::to_string(i);
}

TEST(SharedEnvironment, ANewVariableLeavesTheArrayThatAReaderHoldsWhole) {
    ++g_round;
    // The array the process has after setenv added a variable: the
    // allocator's block that a growing setenv would hand back.
    ::setenv(unique_name("FIRST", 0).c_str(), "1", 1);
    char** held = environ;
    std::vector<char*> entries;
    for (char** e = held; *e != nullptr; ++e) entries.push_back(*e);

    for (int i = 0; i < 8; ++i) ASSERT_TRUE(set_shared_environment(unique_name("NEW", i), "value " + std::to_string(i)));
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(std::getenv(unique_name("NEW", i).c_str()), ("value " + std::to_string(i)).c_str());

    // Nothing in the held array moved, and its block was not freed for reuse.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(held[i], entries[i]) << i;
    EXPECT_EQ(held[entries.size()], nullptr);
    void* reused = std::malloc((entries.size() + 1) * sizeof(char*));
    EXPECT_NE(reused, static_cast<void*>(held));
    std::free(reused);

    // A variable that exists is replaced in the array in force.
    char** now = environ;
    ASSERT_TRUE(set_shared_environment(unique_name("NEW", 3), "again"));
    ASSERT_TRUE(set_shared_environment(unique_name("FIRST", 0), "2"));
    EXPECT_EQ(environ, now);
    EXPECT_STREQ(std::getenv(unique_name("NEW", 3).c_str()), "again");
    EXPECT_STREQ(std::getenv(unique_name("FIRST", 0).c_str()), "2");
}

TEST(SharedEnvironment, ReadersOnOtherThreadsSurviveNewVariables) {
    ++g_round;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<int> reading{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            bool counted = false;
            while (!done.load()) {
                // A name that is never set walks the whole array.
                if (std::getenv("QEL_TEST_SHARED_ENV_NEVER_SET") == nullptr) reads.fetch_add(1);
                if (!counted) reading.fetch_add(1);
                counted = true;
            }
        });
    // The variables are added while every reader reads, however late the
    // machine schedules them.
    while (reading.load() < 3) std::this_thread::yield();
    for (int i = 0; i < 400; ++i) set_shared_environment(unique_name("RACE", i), "x");
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_STREQ(std::getenv(unique_name("RACE", 399).c_str()), "x");
}

}  // namespace
}  // namespace qel
