// The menu's test backdrop from its scene hook: a binary PPM becomes a
// texture of the interface's registry behind the menu, once per menu; any
// other file gets its line on standard output and no backdrop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/host/ui/pc_menu/menu_switches.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

struct Shown {
    std::uint64_t backdrop = 0;
    std::vector<ui::TextureUpload> uploads;
    std::string out;
};

// A menu drawn twice with the scene hook naming a file of `bytes`.
Shown show(const std::string& bytes) {
    MenuRig rig;
    const std::string path = (rig.dir.path() / "scene.ppm").string();
    std::ofstream(path, std::ios::binary) << bytes;
    pc_menu::menu_test_hooks().scene = path;
    ui::TextureRegistry textures;
    rig.menu->set_textures(&textures);
    rig.menu->open();
    ::testing::internal::CaptureStdout();
    rig.frame(2);
    Shown s;
    s.out = ::testing::internal::GetCapturedStdout();
    s.backdrop = rig.impl().backdrop;
    s.uploads = textures.take_changes();
    // Tried once: a later file is not read.
    std::ofstream(path, std::ios::binary) << "P6\n1 1\n255\n";
    rig.frame(2);
    pc_menu::menu_test_hooks().scene.clear();
    if (s.out.find(path) != std::string::npos) s.out.replace(s.out.find(path), path.size(), "PATH");
    return s;
}

TEST(MenuTestScene, ABinaryPpmBecomesTheBackdrop) {
    const Shown s = show(std::string("P6\n2 1\n255\n") + "\x10\x20\x30\xF0\xE0\xD0");
    ASSERT_NE(s.backdrop, 0u);
    EXPECT_EQ(s.out, "");
    bool found = false;
    for (const ui::TextureUpload& u : s.uploads) {
        if (u.id != s.backdrop) continue;
        found = true;
        EXPECT_EQ(u.width, 2u);
        EXPECT_EQ(u.height, 1u);
        EXPECT_EQ(u.pixels, (std::vector<std::uint32_t>{0xFF302010u, 0xFFD0E0F0u}));
    }
    EXPECT_TRUE(found);
}

TEST(MenuTestScene, OtherFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::string bytes, line;
    };
    const Case cases[] = {
        {"comment", "P6\n# made by hand\n1 1\n255\n\x01\x02\x03", "Test scene: not a binary PPM: PATH\n"},
        {"text ppm", "P3\n1 1\n255\n1 2 3\n", "Test scene: not a binary PPM: PATH\n"},
        {"sixteen bit", "P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06", "Test scene: not a binary PPM: PATH\n"},
        {"too wide", "P6\n8193 1\n255\n" + std::string(8193 * 3, '\x01'), "Test scene: not a binary PPM: PATH\n"},
        {"short", "P6\n2 2\n255\n\x01\x02\x03", "Test scene: short file: PATH\n"},
    };
    for (const Case& c : cases) {
        const Shown s = show(c.bytes);
        EXPECT_EQ(s.backdrop, 0u) << c.name;
        EXPECT_EQ(s.out, c.line) << c.name;
    }
}

}  // namespace
}  // namespace qel
