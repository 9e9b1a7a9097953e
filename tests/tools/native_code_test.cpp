// The native-code decision at start-up: a translation is used only for the
// program it was made from; otherwise the game program runs in the
// interpreter, and the line says why. Linked with the fixture programs'
// translation, whose recorded digest must be the ELF's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/app/run/start/native_code.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/registry.h"
#include "runtime/import/digest.h"
#include "runtime/machine/machine.h"
#include "tests/tools/program_disk.h"
#include "tools/translate/elf_image.h"

namespace qel {
namespace {

// Two digests of no program in particular.
const std::string kDigestA = "c846fdcb44ab6d7df164aade5edc6626b3d0b973fd2969d30b585866b410fd0b";
// Has the 64 digits of a real SHA-256, so a refusal comes from the comparison and not from a
// malformed digest. The settle test below also passes it as the digest of a disk with another
// program.
const std::string kDigestB = "0000000000000000000000000000000000000000000000000000000000000001";

TEST(NativeCodeChoice, UsesOnlyTheTranslationOfTheDisksProgram) {
    const struct Case {
        const char* what;
        std::string program, translated;
        // Also decides the wording of the line: 1 gives "1 translated function", 3815 gives "3815
        // translated functions".
        std::uint32_t functions;
        bool use;
        std::string line;
    } cases[] = {
        {"match", kDigestA, kDigestA, 3815, true, "Native code: 3815 translated functions for this disk's program"},
        {"match whatever the case of the digits", "C846FDCB44AB6D7DF164AADE5EDC6626B3D0B973FD2969D30B585866B410FD0B",
         kDigestA, 1, true, "Native code: 1 translated function for this disk's program"},
        {"no translation", kDigestA, "", 0, false,
         "Native code: none in this build; the game program runs in the interpreter"},
        {"another program", kDigestB, kDigestA, 3815, false,
         "Native code: the translated program differs from the disk's (sha256 " + kDigestA + ", the disk's " +
             kDigestB + "); the game program runs in the interpreter"},
        {"the disk's digest unknown", "", kDigestA, 3815, false,
         "Native code: the translated program differs from the disk's (sha256 " + kDigestA +
             ", the disk's unknown); the game program runs in the interpreter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NativeCodeChoice choice = choose_native_code(c.program, c.translated, c.functions);
        EXPECT_EQ(choice.use_translation, c.use);
        EXPECT_EQ(choice.line, c.line);
    }
}

// The expected digest is computed here from the ELF's bytes, so a translation generated from any
// other state of that file fails the test.
TEST(NativeCodeOfThisBuild, RecordsTheSha256OfTheTranslatedElf) {
    const tools_test::Bytes& elf = tools_test::fixture_elf();
    EXPECT_EQ(translated_program_sha256(), sha256_hex(elf.data(), elf.size()));
    EXPECT_EQ(translated_function_count(), qel_function_count);
    // Two zero counts would satisfy the comparison above; this makes sure that a translation is
    // linked in at all.
    EXPECT_GT(translated_function_count(), 0u);
}

// Runs fx_calls from the fixture programs; counts the interpreter's units.
struct FxCallsRun {
    RunResult result;
    std::uint64_t sum = 0;
    std::uint64_t interpreted_units = 0;
};

// Takes no argument for native or interpreted: that follows the process-wide switch, so
// settle_native_code must be called first. Each call builds a new Machine, so no guest state
// passes from one run to the next; only the parsed ELF is kept.
FxCallsRun run_fx_calls() {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_FIXTURE_PROGRAMS_ELF);
    auto m = std::make_unique<Machine>(8u << 20);
    m->load_elf(QEL_FIXTURE_PROGRAMS_ELF);
    RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 100000;
    // The counter runs on for the whole process, so the run's share is a difference: 40 before and
    // 55 after would give 15.
    const std::uint64_t units = guest_interp_stats().units;
    FxCallsRun r;
    r.result = m->run(elf.symbol("fx_calls"), o);
    r.sum = m->ctx.gpr[16];
    r.interpreted_units = guest_interp_stats().units - units;
    return r;
}

// Settling on another program turns translated code off for the whole process. TearDown also runs
// after a failed assertion, so later tests in this binary find it on again.
class SettledNativeCode : public ::testing::Test {
protected:
    void TearDown() override { set_translated_code_enabled(true); }
};

TEST_F(SettledNativeCode, AnotherProgramRunsInTheInterpreterWithTheSameResult) {
    const tools_test::Bytes& elf = tools_test::fixture_elf();
    const NativeCodeChoice native = settle_native_code(sha256_hex(elf.data(), elf.size()));
    EXPECT_TRUE(native.use_translation) << native.line;
    EXPECT_TRUE(translated_code_enabled());
    const FxCallsRun translated = run_fx_calls();

    // Only the digest claims another program; run_fx_calls loads the same ELF as before, which is
    // what makes the two results comparable.
    const NativeCodeChoice other = settle_native_code(kDigestB);
    EXPECT_FALSE(other.use_translation);
    EXPECT_FALSE(translated_code_enabled());
    const FxCallsRun interpreted = run_fx_calls();

    // The two unit counts prove that the runs took different paths. Without them the comparisons
    // below would also hold if both had been interpreted.
    EXPECT_EQ(translated.interpreted_units, 0u) << "the translation ran";
    EXPECT_GT(interpreted.interpreted_units, 0u) << "the interpreter ran";
    EXPECT_EQ(interpreted.result.kind, translated.result.kind) << interpreted.result.message;
    EXPECT_EQ(interpreted.result.instructions, translated.result.instructions);
    EXPECT_EQ(interpreted.sum, 74u);
    EXPECT_EQ(translated.sum, 74u);
}

}  // namespace
}  // namespace qel
