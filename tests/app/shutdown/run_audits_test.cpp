// Tests of the run audits: the exact JSON lines, and the writers' refusals of
// paths that appeared during the run, their replacement rule and failures.
#include "runtime/app/shutdown/run_audits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that line ends and byte counts compare exactly. A path that cannot be opened
// gives an empty string, not an exception, so the comparison in the calling test is what fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AuditFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of one
        // another's folders.
        folder_ = fs::temp_directory_path() /
                  ("qel_audits_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a run that died before TearDown may have left this very
        // folder. Stale files would show up in entries().
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const char* name) const { return (folder_ / name).string(); }
    // Only the named files are in the folder: no temporary file was left.
    std::vector<std::string> entries() const {
        // Directory iteration has no set order. The names are sorted so that tests can compare
        // them with a fixed list, which must itself be in alphabetical order.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    // No test registers an input here; the test that needs a registered input builds its own
    // guard.
    OutputPathGuard guard_;
};

// Full-size tables of zeros, for a test to fill in where it needs to. The tests finish their
// changes before calling view(), and so do not depend on whether the view copies the tables.
struct DspTables {
    std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kDspProgramWords, 0);
    std::vector<std::uint32_t> last_words = std::vector<std::uint32_t>(kDspProgramWords, 0);
    std::vector<std::uint32_t> program = std::vector<std::uint32_t>(kDspProgramWords, 0);
    DspProfileView view() const {
        DspProfileView v;
        // The two cycle bounds reappear as 100 and 900 in the expected text. The instruction and
        // opcode change totals are not set here: a test that wants them sets them on the returned
        // view.
        v.start_cpu_cycle = 100;
        v.end_cpu_cycle = 900;
        v.counts = counts;
        v.last_words = last_words;
        v.program_words = program;
        return v;
    }
};

// The same list of 16384 numbers as the file writes it.
std::string number_list(const std::vector<std::uint32_t>& words) {
    std::string text;
    // The comma goes before a number, except the first: 0, 3, 6 becomes "0,3,6" with nothing
    // trailing.
    for (std::size_t i = 0; i < words.size(); ++i) text += (i ? "," : "") + std::to_string(words[i]);
    return text;
}

TEST(AuditJson, InputReplayAuditKeysInOrderWithoutSpaces) {
    InputReplayAuditData data;
    data.origin_cpu_cycle = 1000;
    data.end_cpu_cycle = 5000;
    // Three events are declared but only two are recorded below, so the count has to come from
    // this field and not from the length of the list.
    data.event_count = 3;
    data.applied_count = 2;
    data.sampled = true;
    data.last_sample_cycle = 3999;
    // The fourth value is the player counted from 0, written counted from 1: 0 becomes 1 here and
    // 3 becomes 4 in the next record. Buttons come out in decimal, 0x8001 as 32769, and the stick
    // values are the ends of the signed 16-bit range.
    data.events.push_back({0, 10, 12, 0, 0x8001, -32768, 32767});
    // Index 2 follows index 0: the stored index is written, not the position in the list. The
    // buttons value would come out as -1 if it were printed as a signed 32-bit number.
    data.events.push_back({2, 30, 31, 3, 4294967295u, 0, -1});
    EXPECT_EQ(input_replay_audit_json(data),
              "{\"schema\":\"QEL_INPUT_REPLAY_AUDIT_V1\",\"origin_cpu_cycle\":1000,\"end_cpu_cycle\":5000,"
              "\"event_count\":3,\"applied_count\":2,\"sampled\":true,\"last_sample_cycle\":3999,\"events\":["
              "{\"index\":0,\"cycle\":10,\"sampled_cycle\":12,\"player\":1,\"buttons\":32769,\"x\":-32768,\"y\":32767},"
              "{\"index\":2,\"cycle\":30,\"sampled_cycle\":31,\"player\":4,\"buttons\":4294967295,\"x\":0,\"y\":-1}]}\n");
    EXPECT_EQ(input_replay_audit_json({}),
              "{\"schema\":\"QEL_INPUT_REPLAY_AUDIT_V1\",\"origin_cpu_cycle\":0,\"end_cpu_cycle\":0,"
              "\"event_count\":0,\"applied_count\":0,\"sampled\":false,\"last_sample_cycle\":0,\"events\":[]}\n");
}

TEST(AuditJson, LiveInputAuditListsReadsAndChanges) {
    LiveInputAuditData data;
    // The third count is the largest 64-bit unsigned value, which a signed or floating-point
    // conversion would change.
    data.reads = {1, 2, 18446744073709551615ull, 0};
    // Two changes in the same cycle both stay, in the order they were added. The port is written
    // as stored, 2 as 2, unlike the player number of the replay audit.
    data.changes.push_back({77, 2, 0xFFFF});
    data.changes.push_back({77, 3, 0});
    EXPECT_EQ(live_input_audit_json(data),
              "{\"schema\":\"QEL_LIVE_INPUT_AUDIT_V1\",\"reads\":[1,2,18446744073709551615,0],\"changes\":["
              "{\"cycle\":77,\"port\":2,\"value\":65535},{\"cycle\":77,\"port\":3,\"value\":0}]}\n");
    EXPECT_EQ(live_input_audit_json({}), "{\"schema\":\"QEL_LIVE_INPUT_AUDIT_V1\",\"reads\":[0,0,0,0],\"changes\":[]}\n");
}

TEST(AuditJson, DspProfileWithoutInstructionsHasEmptyPcsAndEveryWord) {
    DspTables t;
    // Multiples of 3 make the words all different, up to 49149 at address 16383, so a skipped or
    // swapped word changes the text.
    for (std::size_t i = 0; i < kDspProgramWords; ++i) t.program[i] = static_cast<std::uint32_t>(i * 3);
    EXPECT_EQ(dsp_profile_json(t.view()),
              "{\"format\":\"QEL_DSP_PC_PROFILE_V1\",\"start_cpu_cycle\":100,\"end_cpu_cycle\":900,"
              "\"instructions\":0,\"opcode_changes_observed\":0,\"pcs\":[],\"final_program_words\":[" +
                  number_list(t.program) + "]}\n");
}

TEST(AuditJson, DspProfileListsCountedAddressesInRisingOrder) {
    DspTables t;
    // The highest address is filled in before address 5, so the rising order in the result cannot
    // come from the order of these lines.
    t.counts[16383] = 2;
    t.last_words[16383] = 0xABCDEF;
    t.counts[5] = 7;
    t.last_words[5] = 0x123456;
    t.last_words[6] = 99;  // seen word without a count: not listed
    DspProfileView v = t.view();
    // The total agrees with the two counts, 7 + 2.
    v.instructions = 9;
    v.opcode_changes = 1;
    const std::string json = dsp_profile_json(v);
    // Checks only the part up to the program words; the opcodes are decimal there, 0x123456 as
    // 1193046 and 0xABCDEF as 11259375. The failure message is cut to 300 characters because the
    // whole text holds thousands of words.
    EXPECT_NE(json.find("\"instructions\":9,\"opcode_changes_observed\":1,\"pcs\":["
                        "{\"pc\":5,\"count\":7,\"last_opcode\":1193046},"
                        "{\"pc\":16383,\"count\":2,\"last_opcode\":11259375}],\"final_program_words\":["),
              std::string::npos)
        << json.substr(0, 300);
}

TEST(AuditJson, DspProfileOfAnotherSizeIsRefused) {
    DspTables t;
    // Only the program table is one word short; the other two keep their full size, so this table
    // alone must cause the refusal.
    t.program.pop_back();
    EXPECT_THROW(dsp_profile_json(t.view()), std::invalid_argument);
}

// The route's record, with the member names the view template reads.
struct RouteProfile {
    // Comes out as start_cpu_cycle. The record holds no end cycle, so the caller passes that
    // separately.
    std::uint64_t first_cycle = 40;
    std::uint64_t instructions = 3;
    std::uint64_t opcode_changes = 1;
    std::uint64_t counts[kDspProgramWords] = {};
    std::uint32_t last_words[kDspProgramWords] = {};
};

TEST(AuditJson, ViewOfTheRouteProfileRecord) {
    // Static because the two arrays take 16384 * 12 bytes, about 192 KB, which is a lot for a
    // stack.
    static RouteProfile profile;
    profile.counts[1] = 3;
    profile.last_words[1] = 8;
    std::vector<std::uint32_t> words(kDspProgramWords, 1);
    const DspProfileView v = dsp_profile_view(profile, 50, words);
    EXPECT_NE(dsp_profile_json(v).find("\"start_cpu_cycle\":40,\"end_cpu_cycle\":50,\"instructions\":3,"
                                       "\"opcode_changes_observed\":1,\"pcs\":[{\"pc\":1,\"count\":3,\"last_opcode\":8}]"),
              std::string::npos);
}

TEST_F(AuditFiles, WritersStoreOneLineAndLeaveNoTemporaryFile) {
    InputReplayAuditData replay;
    replay.event_count = 4;
    write_input_replay_audit(path("replay.json"), guard_, replay);
    LiveInputAuditData live;
    write_live_input_audit(path("live.json"), guard_, live);
    DspTables t;
    write_dsp_profile(path("dsp.json"), guard_, t.view());
    // The exact text is fixed by the AuditJson tests, so here it is enough that the file holds
    // what the JSON function returns.
    EXPECT_EQ(read_file(path("replay.json")), input_replay_audit_json(replay));
    EXPECT_EQ(read_file(path("live.json")), live_input_audit_json(live));
    EXPECT_EQ(read_file(path("dsp.json")), dsp_profile_json(t.view()));
    EXPECT_EQ(entries(), (std::vector<std::string>{"dsp.json", "live.json", "replay.json"}));
}

TEST_F(AuditFiles, AuditThatAppearedDuringTheRunIsKept) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // The link's target does not exist, and an existence test that follows links would report
    // nothing there. That is why this case belongs beside the plain file.
    const std::vector<Case> cases = {
        {"file", [](const std::string& p) { std::ofstream(p) << "mine"; }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/qel_target", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, whether file, folder or link; a link is removed itself
        // and not followed.
        fs::remove_all(path("replay.json"));
        fs::remove_all(path("dsp.json"));
        c.make(path("replay.json"));
        c.make(path("dsp.json"));
        // With no input registered, a refusal can only come from what already stands at the path.
        OutputPathGuard none;
        try {
            write_input_replay_audit(path("replay.json"), none, {});
            // Records the failure without leaving the test, so the DSP writer and the remaining
            // cases still run.
            ADD_FAILURE() << "replay audit written over an entry";
        } catch (const std::runtime_error& e) {
            // A folder or link is refused by the guard, a file by the existence test.
            if (std::string(c.what) == "file") {
                EXPECT_STREQ(e.what(), "input replay audit output already exists");
            } else {
                // Equality with 0 means that the message begins with these words; the next check
                // wants the refused path named in it as well.
                EXPECT_TRUE(std::string(e.what()).find("output target must") == 0) << e.what();
                EXPECT_TRUE(std::string(e.what()).find(path("replay.json")) != std::string::npos) << e.what();
            }
        }
        DspTables t;
        try {
            write_dsp_profile(path("dsp.json"), none, t.view());
            ADD_FAILURE() << "DSP profile written over an entry";
        } catch (const std::runtime_error& e) {
            if (std::string(c.what) == "file") {
                EXPECT_STREQ(e.what(), "DSP profile output already exists");
            } else {
                EXPECT_TRUE(std::string(e.what()).find("output target must") == 0) << e.what();
                EXPECT_TRUE(std::string(e.what()).find(path("dsp.json")) != std::string::npos) << e.what();
            }
        }
        // Only the plain file has contents to read back.
        if (std::string(c.what) == "file") {
            EXPECT_EQ(read_file(path("replay.json")), "mine");
            EXPECT_EQ(read_file(path("dsp.json")), "mine");
        }
    }
}

TEST_F(AuditFiles, ExistingLiveInputAuditIsReplaced) {
    // The unnamed stream closes at the end of this statement, so the old text is on disk before
    // the writer runs. This audit may replace a file, where the other two writers refuse.
    std::ofstream(path("live.json")) << "an earlier run's audit, longer than the new one";
    LiveInputAuditData live;
    live.reads = {5, 6, 7, 8};
    write_live_input_audit(path("live.json"), guard_, live);
    EXPECT_EQ(read_file(path("live.json")), live_input_audit_json(live));
    EXPECT_EQ(entries(), (std::vector<std::string>{"live.json"}));
}

TEST_F(AuditFiles, GuardRefusalNamesTheLabel) {
    OutputPathGuard guard;
    guard.add_input(path("input.bin"), "game program", false);
    std::ofstream(path("input.bin")) << "program";
    try {
        // The live input writer accepts existing files, so only the registered input can stop it
        // here. The message must name the output being written.
        write_live_input_audit(path("input.bin"), guard, {});
        FAIL() << "input overwritten";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("live input audit"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(path("input.bin")), "program");
}

TEST_F(AuditFiles, MissingFolderCannotBeCreated) {
    const std::string missing = (folder_ / "no_such_folder" / "a.json").string();
    struct Case {
        const char* message;
        std::function<void()> write;
    };
    // Declared outside the list because the third function refers to it when it is called in the
    // loop below.
    DspTables t;
    const std::vector<Case> cases = {
        {"cannot create input replay audit", [&] { write_input_replay_audit(missing, guard_, {}); }},
        {"cannot create live input audit", [&] { write_live_input_audit(missing, guard_, {}); }},
        {"cannot create DSP profile", [&] { write_dsp_profile(missing, guard_, t.view()); }},
    };
    for (const Case& c : cases) {
        try {
            c.write();
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            // The whole message is compared, so it carries no path, unlike the guard's refusals.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A writer must not create the parent folder to make its output possible.
    EXPECT_FALSE(fs::exists(folder_ / "no_such_folder"));
}

}  // namespace
}  // namespace qel
