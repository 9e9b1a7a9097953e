// The start copy of the environment: what it holds once taken, that later
// writes of the environment do not reach it (nor the option words' fallback
// through it), that a start-up write taken again does, the scoped values
// tests put over it, and the records read from it.
#include "runtime/platform/process/start_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/platform/process/option_words.h"

namespace qel {
namespace {

struct Counted {
    std::string value;
    int reads = 0;
};
int g_reads = 0;
Counted read_counted() {
    ++g_reads;
    const char* v = start_value("QEL_TEST_START_RECORD");
    return Counted{v != nullptr ? v : "", g_reads};
}

// Runs before any copy is taken in its own process (each case runs alone).
TEST(StartEnvironment, WithoutACopyReadsFollowTheLiveEnvironmentAndScopedValues) {
    if (start_environment_taken()) GTEST_SKIP() << "a copy was taken earlier in this process";
    ::setenv("QEL_TEST_START_LIVE", "one", 1);
    EXPECT_STREQ(start_value("QEL_TEST_START_LIVE"), "one");
    ::setenv("QEL_TEST_START_LIVE", "two", 1);
    EXPECT_STREQ(start_value("QEL_TEST_START_LIVE"), "two");
    {
        ScopedStartValue over("QEL_TEST_START_LIVE", "scoped");
        ScopedStartValue gone("HOME", std::nullopt);
        EXPECT_STREQ(start_value("QEL_TEST_START_LIVE"), "scoped");
        EXPECT_EQ(start_value("HOME"), nullptr);
        EXPECT_STREQ(::getenv("QEL_TEST_START_LIVE"), "two") << "the real environment is not written";
    }
    EXPECT_STREQ(start_value("QEL_TEST_START_LIVE"), "two");
    // A record follows every change while no copy was taken.
    StartRecord<Counted> record(&read_counted);
    ::setenv("QEL_TEST_START_RECORD", "a", 1);
    EXPECT_EQ(record.get().value, "a");
    ::setenv("QEL_TEST_START_RECORD", "b", 1);
    EXPECT_EQ(record.get().value, "b");
    ::unsetenv("QEL_TEST_START_LIVE");
    ::unsetenv("QEL_TEST_START_RECORD");
}

TEST(StartEnvironment, TheCopyKeepsTheStartValuesAndLaterWritesDoNotReachIt) {
    ::setenv("QEL_TEST_START_KEPT", "at start", 1);
    ::setenv("QEL_TEST_START_EMPTY", "", 1);
    ::setenv("LP_TEST_START_SETTING", "8", 1);
    ::unsetenv("QEL_TEST_START_LATE");
    take_start_environment();
    ASSERT_TRUE(start_environment_taken());

    ::setenv("QEL_TEST_START_KEPT", "changed", 1);
    ::setenv("QEL_TEST_START_LATE", "late", 1);
    ::unsetenv("QEL_TEST_START_EMPTY");
    EXPECT_STREQ(start_value("QEL_TEST_START_KEPT"), "at start");
    EXPECT_STREQ(start_value("QEL_TEST_START_EMPTY"), "") << "set and empty is not unset";
    EXPECT_EQ(start_value("QEL_TEST_START_LATE"), nullptr);
    EXPECT_EQ(start_text("QEL_TEST_START_EMPTY"), std::optional<std::string>("")) << "as a text of its own too";
    EXPECT_EQ(start_text("QEL_TEST_START_LATE"), std::nullopt);
    // Names outside the published option words read the copy too.
    EXPECT_STREQ(option_words("QEL_TEST_START_KEPT"), "at start");
    EXPECT_EQ(option_words("QEL_TEST_START_LATE"), nullptr);
    const auto entries = start_entries_with_prefix({"LP_TEST_START_"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "LP_TEST_START_SETTING=8");

    // A start-up step that still writes takes the copy again.
    refresh_start_environment();
    EXPECT_STREQ(start_value("QEL_TEST_START_KEPT"), "changed");
    EXPECT_STREQ(start_value("QEL_TEST_START_LATE"), "late");
    EXPECT_EQ(start_value("QEL_TEST_START_EMPTY"), nullptr);
}

TEST(StartEnvironment, ScopedValuesNestAndPutBackWhatTheyFound) {
    ::setenv("QEL_TEST_START_SCOPED", "start", 1);
    take_start_environment();
    {
        ScopedStartValue outer("QEL_TEST_START_SCOPED", "outer");
        EXPECT_STREQ(start_value("QEL_TEST_START_SCOPED"), "outer");
        {
            ScopedStartValue inner("QEL_TEST_START_SCOPED", std::nullopt);
            EXPECT_EQ(start_value("QEL_TEST_START_SCOPED"), nullptr);
            EXPECT_TRUE(start_entries_with_prefix({"QEL_TEST_START_SCOPED"}).empty());
        }
        EXPECT_STREQ(start_value("QEL_TEST_START_SCOPED"), "outer");
        EXPECT_EQ(start_entries_with_prefix({"QEL_TEST_START_SCOPED"}),
                  std::vector<std::string>{"QEL_TEST_START_SCOPED=outer"});
    }
    EXPECT_STREQ(start_value("QEL_TEST_START_SCOPED"), "start");
    EXPECT_STREQ(::getenv("QEL_TEST_START_SCOPED"), "start");
}

TEST(StartEnvironment, ARecordIsReadOnceUntilTheCopyChanges) {
    ::setenv("QEL_TEST_START_RECORD", "first", 1);
    take_start_environment();
    StartRecord<Counted> record(&read_counted);
    const int before = g_reads;
    EXPECT_EQ(record.get().value, "first");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(record.get().value, "first");
    EXPECT_EQ(g_reads, before + 1) << "read once while the copy stands";
    {
        ScopedStartValue over("QEL_TEST_START_RECORD", "scoped");
        EXPECT_EQ(record.get().value, "scoped");
    }
    EXPECT_EQ(record.get().value, "first");
    EXPECT_EQ(g_reads, before + 3);
}

// Readers on other threads while a test scopes values over and over: every
// read is one of the values, never a torn or freed text.
TEST(StartEnvironment, ReadersOnOtherThreadsSeeWholeValues) {
    ::setenv("QEL_TEST_START_RACE", "start", 1);
    take_start_environment();
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const char* v = start_value("QEL_TEST_START_RACE");
            const std::string s = v != nullptr ? v : "(unset)";
            if (s != "start" && s != "scoped value long enough to be on the heap") bad.fetch_add(1);
        }
    });
    for (int i = 0; i < 500; ++i) ScopedStartValue over("QEL_TEST_START_RACE", "scoped value long enough to be on the heap");
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace qel
