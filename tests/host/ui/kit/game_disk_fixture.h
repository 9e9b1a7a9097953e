// A small game disk image for the theme's tests: /static and /shop banks
// with a 3 x 2 logo, a 4 x 1 scroll, a 16 x 8 FONT32 and a pewter piece,
// and /fonts/font32.fnt with cell height 8 (A 4 wide at 0,0; # at 4,0; C past
// the picture's width; B given twice, the later one 3 wide at 8,0).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/board/support/fsys_image_builder.h"
#include "tests/host/ui/kit/bank_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::menu_theme::test {

using qel::test::FsysImageBuilder;

inline std::vector<std::uint8_t> metrics(std::int32_t cell, const std::vector<std::array<std::int32_t, 4>>& records) {
    std::vector<std::uint8_t> b(12, 0);
    put32(b, 4, std::uint32_t(cell));
    for (const auto& r : records) {
        const std::size_t at = b.size();
        b.resize(at + 16);
        for (int k = 0; k < 4; ++k) put32(b, at + 4 * std::size_t(k), std::uint32_t(r[std::size_t(k)]));
    }
    return b;
}

// A disk with a 3 x 2 logo, a 4 x 1 scroll, a 16 x 8 FONT32 (ALPHA_8 unless
// told otherwise) and its metrics; `fonts` false leaves /fonts out.
inline std::string write_disk(const qel::test::ScratchDir& dir, bool fonts = true, int font32_format = 2) {
    std::vector<std::uint8_t> logo = {10, 20, 30, 40, 50, 60};      // INTENSITY_8
    std::vector<std::uint8_t> scroll = {1, 2, 3, 4};
    std::vector<std::uint8_t> font32(16 * 8);
    for (std::size_t i = 0; i < font32.size(); ++i) font32[i] = std::uint8_t(i * 2);
    const Bank statics = make_bank({{"LOGO_B", 3, 3, 2, logo}, {"TEXTSCROLL", 3, 4, 1, scroll},
                                    {"FONT32", font32_format, 16, 8, font32}});
    const Bank shop = make_bank({{"S2_MID", 3, 1, 1, {9}}});
    FsysImageBuilder b;
    const std::uint32_t st = b.add_dir(FsysImageBuilder::kRoot, "static");
    b.add_file(st, "objects.rom", statics.objects);
    b.add_file(st, "textures.rom", statics.textures);
    const std::uint32_t sh = b.add_dir(FsysImageBuilder::kRoot, "shop");
    b.add_file(sh, "objects.rom", shop.objects);
    b.add_file(sh, "textures.rom", shop.textures);
    if (fonts) {
        const std::uint32_t f = b.add_dir(FsysImageBuilder::kRoot, "fonts");
        // Cell height 8; A (65) 4 wide at 0,0; # (35) at 4,0; a record past
        // the picture's width; a later B replaces an earlier one.
        b.add_file(f, "font32.fnt", metrics(8, {{65, 4, 0, 0}, {35, 4, 4, 0}, {67, 4, 14, 0}, {66, 2, 0, 0}, {66, 3, 8, 0}}));
    }
    const std::string path = dir.file("disk.img");
    b.build().write(path);
    return path;
}

}  // namespace qel::menu_theme::test
