// The render audit log: the line buffer with its cut, the totals line, the
// last-frame and appending files, the texture-name cache with its retry of
// missing sets, and the texture-record ids.
#include "runtime/renderer/frame/audit_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::scene_render {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("audit_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(AuditLog, LinesCutAt511AndTheTotalsLineInItsOrder) {
    AuditLog off;
    EXPECT_FALSE(off.on());
    AuditLog log("/nonexistent/x");
    EXPECT_TRUE(log.on());
    log.audit("O %08X %s\n", 0x80123456u, "no_mesh");
    EXPECT_EQ(log.text(), "O 80123456 no_mesh\n");
    const std::string long_name(600, 'a');
    log.audit("S %s\n", long_name.c_str());
    EXPECT_EQ(log.text().size(), 19u + 511u);   // cut: the newline is lost
    EXPECT_EQ(log.text().back(), 'a');
    AuditLog t("x");
    AuditTotals totals;
    totals.objects = 1, totals.draws = 2, totals.triangles = 3, totals.particles = 4, totals.polys = 5;
    totals.blits = 6, totals.textures = 7, totals.missing = 8, totals.srv_used = 9, totals.draws_dropped = 10;
    totals.dyn_dropped = 11, totals.fx_groups = 12, totals.fx_spawned = 13, totals.fx_decals = 14;
    t.totals(totals);
    EXPECT_EQ(t.text(),
              "T objects 1 draws 2 triangles 3 particles 4 polys 5 blits 6 textures 7 missing 8 srv 9/16148 "
              "draws_dropped 10 dyn_dropped 11 fx_groups 12 fx_spawned 13 fx_decals 14\n");
}

TEST(AuditLog, FileHoldsTheLastFrameOrEveryFrameWhenAppending) {
    TempDir dir;
    const auto path = dir.path / "audit.txt";
    AuditLog log(path.string());
    log.audit("B one\n");
    log.totals({});
    EXPECT_TRUE(log.end_frame(1, 0.5f, false));
    EXPECT_TRUE(log.text().empty());
    log.audit("B two\n");
    EXPECT_TRUE(log.end_frame(2, 0.25f, false));
    EXPECT_EQ(read(path), "B two\n");  // only the last frame
    log.audit("Y a\n");
    EXPECT_TRUE(log.end_frame(3, 1.5f, true));
    log.audit("Y b\n");
    EXPECT_TRUE(log.end_frame(4, 2.0f, true));
    EXPECT_EQ(read(path), "B two\nF 3 1.5000\nY a\nF 4 2.0000\nY b\n");
    // A file that cannot be opened loses the frame's text, and the next frame tries again.
    AuditLog bad((dir.path / "missing" / "a.txt").string());
    bad.audit("P x\n");
    EXPECT_FALSE(bad.end_frame(1, 0, false));
    EXPECT_TRUE(bad.text().empty());

    ::unsetenv("QEL_SCENE_AUDIT_APPEND");
    EXPECT_FALSE(audit_append_requested());
    ::setenv("QEL_SCENE_AUDIT_APPEND", "", 1);
    EXPECT_TRUE(audit_append_requested());
    ::unsetenv("QEL_SCENE_AUDIT_APPEND");
}

TEST(AuditLog, TextureNamesAreCachedAndMissingSetsRetriedAfterThirtyFrames) {
    int asks = 0;
    bool ready = false;
    AuditTextureNames names([&](uint16_t set) {
        ++asks;
        if (set == 2 && ready) return std::vector<std::string>{"stone.tex", "", "lava.tex"};
        if (set == 3) return std::vector<std::string>{"one"};
        return std::vector<std::string>{};
    });
    EXPECT_STREQ(names.name(0xFFFFFFFFu, 0), "-");
    EXPECT_STREQ(names.name(0x00020000, 100), "?");
    EXPECT_TRUE(names.name_unavailable());
    ready = true;
    EXPECT_STREQ(names.name(0x00020002, 129), "?");  // 29 frames later: not asked again
    EXPECT_EQ(asks, 1);
    EXPECT_STREQ(names.name(0x00020002, 130), "lava.tex");
    EXPECT_FALSE(names.name_unavailable());
    EXPECT_EQ(asks, 2);
    EXPECT_STREQ(names.name(0x00020000, 131), "stone.tex");
    EXPECT_STREQ(names.name(0x00020001, 131), "?");  // empty name
    EXPECT_STREQ(names.name(0x00030005, 131), "?");  // past the list: cached
    EXPECT_FALSE(names.name_unavailable());
    const int before = asks;
    EXPECT_STREQ(names.name(0x00030005, 500), "?");
    EXPECT_STREQ(names.name(0x00020002, 500), "lava.tex");
    EXPECT_EQ(asks, before);
    AuditTextureNames none(nullptr);
    EXPECT_STREQ(none.name(0x00020002, 0), "-");
}

TEST(AuditLog, RecordIdsFindTheSetAndIndexOfATextureRecord) {
    std::vector<uint8_t> ram(scene::kGuestRamSize);
    auto put = [&](uint32_t offset, uint32_t v) { std::memcpy(ram.data() + offset, &v, 4); };
    const scene::GuestRam g{ram.data()};
    // Set 0: header with 4 textures from 0x80300000; set 1: an invalid header;
    // set 2: 10 textures from 0x80300000 as well (overlapping set 0).
    put(0x247F30 + 0, 0x80200000), put(0x200000 + 0x64, 4), put(0x249B30 + 0, 0x80300000);
    put(0x247F30 + 4, 0x00200000), put(0x249B30 + 4, 0x80300000);
    put(0x247F30 + 8, 0x80210000), put(0x210000 + 0x64, 10), put(0x249B30 + 8, 0x80300000);
    EXPECT_EQ(record_tid(g, 0x80300000 + 80 * 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(record_tid(g, 0x80300000 + 80 * 2, 3), 0x00000002u);  // the lowest set wins
    EXPECT_EQ(record_tid(g, 0x80300000 + 80 * 6, 3), 0x00020006u);  // beyond set 0's four
    EXPECT_EQ(record_tid(g, 0x80300000 + 80 * 6 + 8, 3), 0xFFFFFFFFu);  // inside a record
    EXPECT_EQ(record_tid(g, 0x80300000 + 80 * 6, 2), 0xFFFFFFFFu);  // set 2 not examined
    EXPECT_EQ(record_tid(g, 0x802FFFF0, 3), 0xFFFFFFFFu);            // below the first record
    // A count above 1792 examines sets up to 1791, the last one the tables hold.
    put(0x247F30 + 4 * 1791, 0x80220000), put(0x220000 + 0x64, 1), put(0x249B30 + 4 * 1791, 0x80400000);
    EXPECT_EQ(record_tid(g, 0x80400000, 5000), (1791u << 16));
    EXPECT_EQ(record_tid(g, 0x80400000, 1791), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qel::scene_render
