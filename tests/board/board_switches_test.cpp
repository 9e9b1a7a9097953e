// The board's switches keep their variables' names and meanings, and the
// board reads them when it is made: the soak frame interval (0 read as
// every frame) and the soak windows only with their variables set.
#include "runtime/board/board_switches.h"

#include <gtest/gtest.h>

#include "runtime/board/ide/ide_switches.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

// A null pointer becomes nullopt, a variable that is not set, while "" stays a variable set to
// empty text; the rows below rely on that difference.
std::optional<std::string> given(const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; }

TEST(BoardSwitches, EachVariableSetsItsSwitch) {
    {
        // The lockstep and statistics switches are given "" and "0" on purpose: both must still
        // read as on, because being set is what counts, not the value.
        ScopedStartValue rom("QEL_BOOT_ROM", "/roms/boot.bin"), lock("QEL_QSN_LOCKSTEP", ""),
            stats("QEL_CLOCK_STATS", "0"), soak("QEL_SOAK_DIR", "/soak"), every("QEL_SOAK_FRAME_EVERY", "30"),
            system("QEL_SOAK_SYSTEM", "10-20");
        const BoardSwitches s = read_board_switches();
        EXPECT_EQ(s.boot_rom, "/roms/boot.bin");
        EXPECT_TRUE(s.qsn_lockstep);
        EXPECT_TRUE(s.clock_stats);
        EXPECT_EQ(s.soak_dir, "/soak");
        EXPECT_EQ(s.soak_frame_every, 30u);
        EXPECT_TRUE(s.soak_system_given);
        EXPECT_EQ(s.soak_system, "10-20");
    }
    // These stay unset through the whole loop below, so only the frame interval differs from row
    // to row.
    ScopedStartValue rom("QEL_BOOT_ROM", std::nullopt), lock("QEL_QSN_LOCKSTEP", std::nullopt),
        stats("QEL_CLOCK_STATS", std::nullopt), soak("QEL_SOAK_DIR", std::nullopt),
        system("QEL_SOAK_SYSTEM", std::nullopt);
    struct Every {
        const char* value;
        std::uint64_t frames;
    };
    // Unset gives 0, which keeps "no interval given" apart from "0" and the unparsable "x", both
    // read as 1, every frame.
    for (const Every& e : {Every{nullptr, 0}, Every{"0", 1}, Every{"x", 1}, Every{"7", 7}}) {
        ScopedStartValue every("QEL_SOAK_FRAME_EVERY", given(e.value));
        const BoardSwitches s = read_board_switches();
        EXPECT_EQ(s.soak_frame_every, e.frames) << (e.value ? e.value : "unset");
        EXPECT_TRUE(s.boot_rom.empty());
        EXPECT_FALSE(s.qsn_lockstep || s.clock_stats || s.soak_system_given);
    }
}

TEST(IdeSwitches, TheMappingIsOffForAValueNotEmptyNorBeginningWithZero) {
    struct Row {
        const char* value;
        bool no_map;
    };
    // "01" is off although its number is 1, since the first character decides; "yes" is on without
    // being a number.
    for (const Row& r : {Row{nullptr, false}, Row{"", false}, Row{"0", false}, Row{"01", false}, Row{"1", true},
                         Row{"yes", true}}) {
        ScopedStartValue set("QEL_IDE_NO_MAP", given(r.value));
        EXPECT_EQ(read_ide_switches().no_map, r.no_map) << (r.value ? r.value : "unset");
    }
    // Set but empty turns this switch on, whereas the same empty value leaves no_map off.
    ScopedStartValue report("QEL_OVERLAY_IDENTITY_REPORT", "");
    EXPECT_TRUE(read_ide_switches().identity_report);
}

}  // namespace
}  // namespace qel
