// pc events: the handler table, delivery order and the statistics handler
// with its report, and the FAST counter report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/cpu/runtime.h"

namespace {

using ::testing::HasSubstr;

// Delivery log shared by the handlers below. They run synchronously inside qel_pc_event, so the
// order of entries is the order of delivery.
std::vector<std::string> calls;

// The user pointer must be a NUL-terminated string, because it is printed with %s. It tells apart
// two registrations of this one function: user "a" at pc 0x80015528 logs "a@80015528".
void record(recomp_context*, uint8_t*, unsigned pc, void* user) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s@%08x", static_cast<const char*>(user), pc);
    calls.emplace_back(buf);
}
void other(recomp_context*, uint8_t*, unsigned, void*) { calls.emplace_back("other"); }
// Changes the handler table from inside a delivery. Registering the same pair again on a later
// event would add nothing, since the table keeps a pair once.
void adds_other(recomp_context*, uint8_t*, unsigned, void*) {
    calls.emplace_back("adds");
    qel_set_pc_event_handler(&other, nullptr);
}
void clears(recomp_context*, uint8_t*, unsigned, void*) {
    calls.emplace_back("clears");
    qel_set_pc_event_handler(nullptr, nullptr);
}

// The handler table and the statistics arrays are process-wide, so each test starts from an
// emptied state instead of relying on test order.
class PcEvents : public ::testing::Test {
protected:
    void SetUp() override {
        qel_set_pc_event_handler(nullptr, nullptr);
        calls.clear();
        std::memset(qel_event_stat, 0, sizeof qel_event_stat);
        std::memset(qel_event_pair, 0, sizeof qel_event_pair);
        // -1 stands for "no event yet". With 0, a valid entry index, the first event of a test
        // would be counted as a pair coming from entry 0.
        qel_event_previous = -1;
        qel_event_previous_instructions = 0;
        std::memset(&ctx, 0, sizeof ctx);
    }
    // Registered user pointers may point at a and b, which die with the fixture object, so the
    // table must be emptied before then.
    void TearDown() override { qel_set_pc_event_handler(nullptr, nullptr); }

    recomp_context ctx;
    char a[2] = "a", b[2] = "b";
};

// The return value is the number of registered handlers. Identity is the pair of function and user
// pointer, so the repeated (record, a) stays at 1 while (record, b) makes it 2.
TEST_F(PcEvents, SamePairOnceAnotherUserTwice) {
    EXPECT_EQ(qel_set_pc_event_handler(&record, a), 1u);
    EXPECT_EQ(qel_set_pc_event_handler(&record, a), 1u);
    EXPECT_EQ(qel_set_pc_event_handler(&record, b), 2u);
    qel_pc_event(&ctx, nullptr, 0x80015528);
    EXPECT_THAT(calls, ::testing::ElementsAre("a@80015528", "b@80015528"));
}

TEST_F(PcEvents, NullHandlerRemovesAll) {
    qel_set_pc_event_handler(&record, a);
    qel_set_pc_event_handler(&record, b);
    qel_set_pc_event_handler(&other, nullptr);
    // With a null handler the user pointer does not select anything: passing a also removes the
    // entries registered with b and with nullptr.
    EXPECT_EQ(qel_set_pc_event_handler(nullptr, a), 0u);
    EXPECT_EQ(qel_pc_event_handler_count, 0u);
    qel_pc_event(&ctx, nullptr, 0x800136B8);
    EXPECT_TRUE(calls.empty());
}

// Delivery has to look at the live handler count on each step. A count taken before the first call
// would be 1 here and "other" would be missed.
TEST_F(PcEvents, HandlerAddedDuringAnEventRunsInThatEvent) {
    qel_set_pc_event_handler(&adds_other, nullptr);
    qel_pc_event(&ctx, nullptr, 0x800FB548);
    EXPECT_THAT(calls, ::testing::ElementsAre("adds", "other"));
}

// The opposite case: the first handler empties the table, so the second, registered before the
// event began, must not be called any more.
TEST_F(PcEvents, HandlerClearingTheTableEndsTheEvent) {
    qel_set_pc_event_handler(&clears, nullptr);
    qel_set_pc_event_handler(&other, nullptr);
    qel_pc_event(&ctx, nullptr, 0x800DD24C);
    EXPECT_THAT(calls, ::testing::ElementsAre("clears"));
}

TEST_F(PcEvents, EightHandlersFitANinthAborts) {
    // Only the nine distinct addresses matter, as keys that make each pair different; the handler
    // ignores its user pointer.
    static char users[9];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(qel_set_pc_event_handler(&other, &users[i]), unsigned(i + 1));
    // The death test runs the call in a child process, so this process still has its eight entries
    // for the next check. That check needs the duplicate lookup to come before the test for a full
    // table.
    EXPECT_DEATH(qel_set_pc_event_handler(&other, &users[8]), "qel_set_pc_event_handler: more than 8 handlers");
    EXPECT_EQ(qel_set_pc_event_handler(&other, &users[3]), 8u) << "a registered pair is still accepted";
}

TEST_F(PcEvents, SitesMatchInBothSegments) {
    for (uint32_t site : qel::kPcEventSites) {
        EXPECT_TRUE(qel::is_pc_event_site(site));
        // Adding 0x20000000 turns a kseg0 address into its kseg1 alias, for example 0x80015528
        // into 0xA0015528.
        EXPECT_TRUE(qel::is_pc_event_site(site + 0x20000000u));
        EXPECT_FALSE(qel::is_pc_event_site(site + 4));
    }
}

// Calls the statistics handler directly, without the table, so no registration is needed. The pc
// argument selects the entry; ctx.pc is a separate input that the entry records as context_pc.
void event_at(recomp_context& ctx, uint32_t pc, uint64_t instructions) {
    ctx.instructions = instructions;
    qel_pc_event_count(&ctx, nullptr, pc, nullptr);
}

TEST_F(PcEvents, StatisticsKeepEntriesInOrderOfFirstAppearanceAndPairs) {
    // Sign-extended on purpose, while the later values are not. The expected sp_min of 801FFF00
    // holds only if the low 32 bits are compared; as a 64-bit number this value would be the
    // largest.
    ctx.gpr[29] = 0xFFFFFFFF801FFF00ull;
    ctx.gpr[31] = 0x80010000;
    ctx.cp0[kCp0Status] = 0x3401;
    ctx.pc = 0x800136B8;
    event_at(ctx, 0x800136B8, 100);
    ctx.pc = 0x80015528;
    ctx.gpr[29] = 0x801FFE00;
    event_at(ctx, 0x80015528, 150);
    ctx.pc = 0x800136B8;
    ctx.gpr[29] = 0x801FFF80;
    ctx.gpr[31] = 0x80020000;
    ctx.cp0[kCp0Status] = 0x3400;
    event_at(ctx, 0x800136B8, 400);

    const qel::PcEventStat& e0 = qel_event_stat[0];
    const qel::PcEventStat& e1 = qel_event_stat[1];
    EXPECT_EQ(e0.pc, 0x800136B8u);
    EXPECT_EQ(e1.pc, 0x80015528u);
    // A count of zero marks an unused entry: three events at two distinct pcs fill only the first
    // two.
    EXPECT_EQ(qel_event_stat[2].count, 0u);
    EXPECT_EQ(e0.count, 2u);
    EXPECT_EQ(e0.context_pc, 0x800136B8u);
    EXPECT_EQ(e0.sp_min, 0x801FFF00u);
    EXPECT_EQ(e0.sp_max, 0x801FFF80u);
    EXPECT_EQ(e0.ra_min, 0x80010000u);
    EXPECT_EQ(e0.ra_max, 0x80020000u);
    // The two Status values seen at this pc are 0x3401 and 0x3400. Their OR keeps bit 0, set at
    // least once, and their AND drops it, as it was not set every time.
    EXPECT_EQ(e0.status_or, 0x3401u);
    EXPECT_EQ(e0.status_and, 0x3400u);
    EXPECT_EQ(e0.in_exception, 0u);

    // Indexed as [previous entry][current entry], with the distance in instructions: 150 - 100 =
    // 50 going out and 400 - 150 = 250 coming back. Only consecutive events form a pair, so [0][0]
    // stays empty although its pc occurred twice.
    EXPECT_EQ(qel_event_pair[0][1].count, 1u);
    EXPECT_EQ(qel_event_pair[0][1].min, 50u);
    EXPECT_EQ(qel_event_pair[1][0].count, 1u);
    EXPECT_EQ(qel_event_pair[1][0].max, 250u);
    EXPECT_EQ(qel_event_pair[0][0].count, 0u);

    ::testing::internal::CaptureStderr();
    qel_pc_event_stats_print();
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("PC EVENT 800136b8: count=2 ctx->pc=800136b8 in_exception=0 EPC=00000000..00000000 "
                               "sp=801fff00..801fff80 ra=80010000..80020000 Status or=00003401 and=00003400\n"));
    EXPECT_THAT(out, HasSubstr("PC EVENT 800136b8 -> 80015528: count=1 instructions between: min=50 max=50\n"));
    EXPECT_THAT(out, HasSubstr("PC EVENT 80015528 -> 800136b8: count=1 instructions between: min=250 max=250\n"));
}

TEST_F(PcEvents, ContextPcClearedOnceAnEventSeesAnother) {
    ctx.pc = 0x80015528;
    event_at(ctx, 0x80015528, 1);
    ctx.pc = 0x80015530;
    event_at(ctx, 0x80015528, 2);
    ctx.pc = 0x80015528;
    event_at(ctx, 0x80015528, 3);
    // The second event disagrees with the first and clears the field. The third matches the first
    // again, yet zero must persist and not be taken for an unset field.
    EXPECT_EQ(qel_event_stat[0].context_pc, 0u);
}

TEST_F(PcEvents, ExceptionLevelEventsTrackEpcBounds) {
    ctx.cp0[kCp0Status] = 0x2;   // EXL
    ctx.cp0[kCp0Epc] = 0x80001234;
    event_at(ctx, 0x800FB548, 10);
    EXPECT_EQ(qel_event_stat[0].in_exception, 1u);
    // The first exception-level event sets both bounds; otherwise the zeroed entry would keep 0 as
    // its minimum.
    EXPECT_EQ(qel_event_stat[0].epc_min, 0x80001234u);
    EXPECT_EQ(qel_event_stat[0].epc_max, 0x80001234u);
    ctx.cp0[kCp0Epc] = 0x80000100;
    event_at(ctx, 0x800FB548, 20);
    ctx.cp0[kCp0Status] = 0;
    // Lower than the current minimum of 0x80000100, so epc_min would change if this event were
    // wrongly included.
    ctx.cp0[kCp0Epc] = 0x80000004;   // outside the exception level: not counted
    event_at(ctx, 0x800FB548, 30);
    EXPECT_EQ(qel_event_stat[0].in_exception, 2u);
    EXPECT_EQ(qel_event_stat[0].epc_min, 0x80000100u);
    EXPECT_EQ(qel_event_stat[0].epc_max, 0x80001234u);
}

TEST_F(PcEvents, SeventeenthDistinctPcIsNotRecorded) {
    for (uint32_t i = 0; i < 16; ++i) event_at(ctx, 0x80000000u + 4 * i, i);
    event_at(ctx, 0x80001000, 100);
    for (const qel::PcEventStat& e : qel_event_stat) EXPECT_NE(e.pc, 0x80001000u);
    // Entry 15 was the last one recorded. Had the ignored event been taken as a repeat of it, the
    // pair [15][15] would have a count.
    EXPECT_EQ(qel_event_previous, 15) << "an ignored event leaves the pair chain alone";
    EXPECT_EQ(qel_event_pair[15][15].count, 0u);
}

// Saves, clears and restores the refusal and lookup counters, which are process-wide. The report
// also reads qel_fast_stat, which is not cleared here and must still be zero; the next test zeroes
// it when done.
TEST(FastStats, ReportOfUntouchedCountersIsAllZero) {
    uint64_t refusals[7];
    std::memcpy(refusals, qel_fast_stat_refusals, sizeof refusals);
    const uint64_t lookups = qel_fast_stat_chain_lookups;
    std::memset(qel_fast_stat_refusals, 0, sizeof refusals);
    qel_fast_stat_chain_lookups = 0;
    ::testing::internal::CaptureStderr();
    qel_fast_stats_print();
    std::string out = ::testing::internal::GetCapturedStderr();
    std::string sites = "FAST sites:";
    for (int s = 0; s < 32; ++s) sites += " " + std::to_string(s) + "=0";
    EXPECT_EQ(out,
              "FAST refusals by reason: not_armed=0 credit=0 code_changed=0 delay_slot_entry=0 llbit=0 not_kernel=0 "
              "irq_pending=0\nFAST fp_republish=0 fp_final_slow=0 fp_traps=0 chain_lookups=0\n" +
                  sites + "\n");
    std::memcpy(qel_fast_stat_refusals, refusals, sizeof refusals);
    qel_fast_stat_chain_lookups = lookups;
}

TEST(FastStats, CountersPrintAtTheirPlaces) {
    uint64_t saved[7];
    std::memcpy(saved, qel_fast_stat_refusals, sizeof saved);
    const uint64_t lookups = qel_fast_stat_chain_lookups;
    // Every counter gets a different value, so two swapped columns would show up in the text.
    for (int i = 0; i < 7; ++i) qel_fast_stat_refusals[i] = 10 + i;
    qel_fast_stat_chain_lookups = 99;
    qel_fast_stat[kFastStatFpRepublish] = 1;
    qel_fast_stat[kFastStatFpTraps] = 2;
    // The report prints fp_final_slow before fp_traps, hence the expected order 1, 3, 2.
    qel_fast_stat[kFastStatFpFinalSlow] = 3;
    // Site counters follow one another from kFastStatSites, and 31 is the last one printed.
    qel_fast_stat[kFastStatSites + 31] = 7;
    ::testing::internal::CaptureStderr();
    qel_fast_stats_print();
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr(" not_armed=10 credit=11 code_changed=12 delay_slot_entry=13 llbit=14 not_kernel=15 "
                               "irq_pending=16\n"));
    EXPECT_THAT(out, HasSubstr("FAST fp_republish=1 fp_final_slow=3 fp_traps=2 chain_lookups=99\n"));
    EXPECT_THAT(out, HasSubstr(" 30=0 31=7\n"));
    std::memcpy(qel_fast_stat_refusals, saved, sizeof saved);
    qel_fast_stat_chain_lookups = lookups;
    std::memset(qel_fast_stat, 0, sizeof qel_fast_stat);
}

// Set only in the environment of a rerun: the helper tests below run there
// and skip in an ordinary run, where they would assert nothing.
constexpr const char* kChildRun = "QEL_PC_EVENTS_TEST_CHILD";

// Only the presence of the variable counts, not its value.
bool in_child_run() { return std::getenv(kChildRun) != nullptr; }

// Runs this test program again with one extra environment variable (besides
// the child-run marker) and a test filter, and returns what it wrote to
// standard error.
std::string rerun_with(const char* variable, const char* filter) {
    // The process id keeps test programs running at the same time from sharing a file.
    std::filesystem::path err = std::filesystem::temp_directory_path() /
                                ("pc_events_test_" + std::to_string(getpid()) + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string filter_arg = std::string("--gtest_filter=") + filter;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), filter_arg.data(), nullptr};
    std::string var = std::string(variable) + "=";
    std::string child = std::string(kChildRun) + "=1";
    // This is the child's whole environment; nothing is inherited. A statistics variable set for
    // the outer run therefore cannot add the report that the caller expects to be absent.
    char* envp[] = {var.data(), child.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "spawn failed";
    int status = 0;
    // The report is written while the child exits, so the file is complete only after this wait.
    waitpid(pid, &status, 0);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(err);
    return text.str();
}

// Only meaningful in the rerun below: process start registered the FAST
// report, which prints at exit.
TEST(FastStats, Idle) {
    if (!in_child_run()) GTEST_SKIP() << "runs only inside EnvironmentSwitchesTheExitReports";
}

TEST(FastStats, EnvironmentSwitchesTheExitReports) {
    std::string fast = rerun_with("QEL_FAST_STATS", "FastStats.Idle");
    EXPECT_THAT(fast, HasSubstr("FAST refusals by reason: not_armed=0 credit=0"));
    EXPECT_THAT(fast, HasSubstr(" 31=0\n"));
    EXPECT_THAT(fast, ::testing::Not(HasSubstr("PC EVENT")));

    std::string events = rerun_with("QEL_PC_EVENT_STATS", "PcEventStatsRun.RaisesTwoEvents");
    EXPECT_THAT(events, HasSubstr("PC EVENT 80015528: count=2 "));
    EXPECT_THAT(events, HasSubstr("PC EVENT 80015528 -> 80015528: count=1 instructions between: min=7 max=7\n"));
    EXPECT_THAT(events, ::testing::Not(HasSubstr("FAST ")));
}

// Only meaningful in the rerun above: events reach the statistics handler that
// process start registered.
TEST(PcEventStatsRun, RaisesTwoEvents) {
    if (!in_child_run()) GTEST_SKIP() << "runs only inside EnvironmentSwitchesTheExitReports";
    recomp_context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    qel_pc_event(&ctx, nullptr, 0x80015528);
    // The first event happened at instruction 0, so the single pair has distance 7, which is both
    // its min and its max.
    ctx.instructions = 7;
    qel_pc_event(&ctx, nullptr, 0x80015528);
}

}  // namespace
