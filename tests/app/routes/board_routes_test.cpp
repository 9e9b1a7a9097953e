// Device routes over a real sound board: installed routes carry its blocks
// and removal unhooks them. (Stems come from shadow boards on worker threads,
// whose pace is the host's; the stem layouts are tested on the route itself.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/app/routes/device_routes.h"
#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "tests/app/routes/route_fixture.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

class BoardRoutesTest : public testing::RouteTest {
protected:
    BoardRoutesTest() {
        qel_hardware_reset();
        rom = qsn_test::synthetic_rom();
        options.rom_zip = "roms/tolvank.zip";
        links.machine = &machine;
        links.platform = &sink;
    }
    ~BoardRoutesTest() override {
        qel_hardware_set_qsn_stems(nullptr, 0);
        qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
        qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        if (board::the_board().qsn) qel_hardware_detach_qsn();
    }
    bool run_ticks(uint64_t ticks) {
        for (uint64_t done = 0; done < ticks; done += 1000)
            if (!qel_hardware_advance_checked(1000)) return false;
        return true;
    }

    std::vector<uint8_t> rom;
    CommandLineOptions options;
    PcSettings settings;
    RouteEnvironment environment;
    RouteLinks links;
};

TEST_F(BoardRoutesTest, BlocksReachThePlatformUntilTheRouteIsRemoved) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error();
    sink.options = {false, false, false};
    {
        DeviceRoutes routes = install_device_routes(options, settings, environment, links);
        ASSERT_NE(routes.audio, nullptr);
        ASSERT_TRUE(routes.audio->roles.empty());
        ASSERT_TRUE(run_ticks(2000000)) << qel_hardware_last_error();
        ASSERT_FALSE(sink.blocks.empty());
        for (const auto& block : sink.blocks) {
            EXPECT_NE(block.samples, nullptr);
            EXPECT_GT(block.frames, 0u);
            EXPECT_EQ(block.rate_num, Qsn2::kDspHz);
            EXPECT_EQ(block.music, nullptr);
            EXPECT_EQ(block.voice, nullptr);
        }
    }
    // Removed: no sink is bound any more, so the board's next block fails
    // rather than reaching the destroyed route.
    const std::size_t delivered = sink.blocks.size();
    EXPECT_FALSE(run_ticks(2000000));
    EXPECT_NE(std::string(qel_hardware_last_error()).find("no host audio sink is bound"), std::string::npos)
        << qel_hardware_last_error();
    EXPECT_EQ(sink.blocks.size(), delivered);
}

}  // namespace
}  // namespace qel
