// The golden pictures' comparison and findings: which differences count, the
// difference picture, and the files a failure leaves for review (what
// tools/accept_goldens.sh takes in) and a pass clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/renderer/core/golden_picture.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A 4 x 3 picture of one colour (0xAABBGGRR).
previews::Image flat(std::uint32_t colour, int width = 4, int height = 3) {
    previews::Image p;
    p.width = width;
    p.height = height;
    // compare_pictures reports a size mismatch unless the pixel count equals width times height,
    // so the two are kept in step here.
    p.pixels.assign(std::size_t(width) * std::size_t(height), colour);
    return p;
}

TEST(GoldenPicture, OnlyColourDifferencesPastTheToleranceCount) {
    // Red is 0x60, green 0x50 and blue 0x40, which gives the gaps in the table: green 0x56 is 6
    // off and still passes, 0x57 is 7 off and fails, and blue 0xFF is 0xBF off.
    constexpr std::uint32_t kGolden = 0xFF405060u;
    struct Case {
        const char* what;
        std::size_t pixel;
        std::uint32_t actual;
        std::size_t failing;
        int worst;
    } cases[] = {
        {"the same picture", 0, kGolden, 0, 0},
        {"green off by the tolerance", 5, 0xFF405660u, 0, 6},
        {"green off by one more", 5, 0xFF405760u, 1, 7},
        {"red lower by much", 7, 0xFF405000u, 1, 0x60},
        {"blue higher by much", 11, 0xFFFF5060u, 1, 0xBF},
        {"alpha alone", 2, 0x00405060u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        previews::Image actual = flat(kGolden);
        actual.pixels[c.pixel] = c.actual;
        const PictureDifference d = compare_pictures(flat(kGolden), actual, 6);
        ASSERT_TRUE(d.same_size);
        EXPECT_EQ(d.pixels, 12u);
        EXPECT_EQ(d.failing, c.failing);
        EXPECT_EQ(d.worst, c.worst);
        // The position is recorded only when a gap beats the worst so far, so it stays 0,0 without
        // a colour difference; the alpha case changes pixel 2 and would fail here. Pixel 7 of a
        // row of 4 is x 3, y 1.
        if (c.worst > 0) {
            EXPECT_EQ(d.worst_x, int(c.pixel % 4));
            EXPECT_EQ(d.worst_y, int(c.pixel / 4));
        }
        // The difference picture: failing pixels magenta, the others the
        // golden at a quarter.
        for (std::size_t i = 0; i < d.picture.pixels.size(); ++i) {
            // A changed pixel within the tolerance is painted like the untouched ones, so the
            // index alone does not decide.
            const bool failed = i == c.pixel && c.failing == 1;
            // Each golden channel is divided by 4 and alpha set to full: 0x40, 0x50, 0x60 become
            // 0x10, 0x14, 0x18.
            EXPECT_EQ(d.picture.pixels[i], failed ? 0xFFFF00FFu : 0xFF101418u) << i;
        }
    }
    // 3 x 4 also holds 12 pixels, so only the comparison of width and height can tell the two
    // apart.
    EXPECT_FALSE(compare_pictures(flat(kGolden), flat(kGolden, 3, 4), 6).same_size);
}

// The calls share one output folder and their order matters: each expected list of findings
// depends on what the calls before it left there.
TEST(GoldenPicture, AFailureLeavesItsPicturesAndTheGoldensFolderAndAPassClearsThem) {
    ScratchDir dir("qel-golden-picture");
    const GoldenFolders folders{dir.path() / "goldens", dir.path() / "out"};
    const previews::Image golden = flat(0xFF000000u, 20, 10);  // 200 pixels
    previews::Image two_off = golden;
    two_off.pixels[3] = two_off.pixels[150] = 0xFF0000FFu;
    const GoldenTolerance tolerance{6, 0.01};  // two of 200 pixels may fail

    // No golden yet: the drawn picture and the note are left.
    ::testing::AssertionResult missing = matches_golden("case", two_off, folders, tolerance);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no golden picture"), std::string::npos) << missing.message();
    EXPECT_EQ(golden_findings(folders.output), (std::vector<std::string>{"case.png", kGoldenSourceNote}));
    std::string named;
    std::getline(std::ifstream(folders.output / kGoldenSourceNote), named);
    EXPECT_EQ(named, folders.goldens.string());

    ASSERT_TRUE(previews::write_png((folders.goldens / "case.png").string(), golden));
    EXPECT_TRUE(matches_golden("case", two_off, folders, tolerance)) << "two failing pixels are allowed";
    // The three pictures are removed before the comparison, but the note is not, so it survives a
    // pass.
    EXPECT_EQ(golden_findings(folders.output), (std::vector<std::string>{kGoldenSourceNote})) << "a pass clears the findings";

    previews::Image three_off = two_off;
    // A third failing pixel exceeds the allowance of 0.01 x 200 = 2, which two only reach.
    three_off.pixels[199] = 0xFF00FF00u;
    const ::testing::AssertionResult failed = matches_golden("case", three_off, folders, tolerance);
    EXPECT_FALSE(failed);
    EXPECT_NE(std::string(failed.message()).find("3 of 200 pixels differ from the golden by more than 6"),
              std::string::npos)
        << failed.message();
    EXPECT_EQ(golden_findings(folders.output),
              (std::vector<std::string>{"case.diff.png", "case.golden.png", "case.png", kGoldenSourceNote}));
    previews::Image drawn;
    std::string error;
    ASSERT_TRUE(previews::decode_png((folders.output / "case.png").string(), drawn, error)) << error;
    // Alpha is compared here too; matches_golden writes the picture with full alpha, which these
    // colours already have.
    EXPECT_EQ(drawn.pixels, three_off.pixels) << "the drawn picture is kept as drawn";

    // 10 x 20 is again 200 pixels, all in the golden's colour, so the size alone makes this fail.
    EXPECT_FALSE(matches_golden("case", flat(0xFF000000u, 10, 20), folders, tolerance)) << "another size";
}

}  // namespace
}  // namespace qel::test
