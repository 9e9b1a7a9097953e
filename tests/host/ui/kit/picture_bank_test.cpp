// Picture banks: every texel format decoded from a synthetic bank, lookups
// by name and by record number, and damaged banks refused with their reason
// without reading past the files' ends.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/picture_bank.h"
#include "tests/host/ui/kit/bank_fixture.h"

namespace qel::menu_theme {
namespace {

using ui::rgba;
using test::make_bank;
using test::put16;
using test::put32;

// Each row goes through a bank of its own holding one 2 x 1 picture, so a failure points at one
// format. The colours are checked together with the separate mask that decode fills on request.
TEST(PictureBank, EveryTexelFormatDecodes) {
    struct Row {
        int format;
        std::vector<std::uint8_t> texels;  // two texels
        std::uint32_t want[2];
    };
    // Formats 10, 11 and 12 hold 16-bit texels, low byte first: 0x34, 0x12 is 0x1234, four 4-bit
    // fields of alpha 1, then 2, 3, 4, each times 17, giving 17 and 34, 51, 68. Formats 9 and 13
    // store the colour byte first and its alpha second. Format 4 packs both into one byte, alpha
    // in the high half: 0x3F is alpha 3 x 17 = 51, intensity 255.
    const Row rows[] = {
        // NCC: Y[t>>4] + I[(t>>2)&3] + Q[t&3] per component, clamped.
        {1, {0x10, 0x25}, {rgba(16 + 10 + 0, 16 - 20 + 30, 16 + 5 - 7), rgba(0, 32, 32)}},  // 32 - 44 clamps to 0
        {2, {0x00, 0x80}, {rgba(255, 255, 255, 0), rgba(255, 255, 255, 128)}},
        {3, {0x00, 0xC8}, {rgba(0, 0, 0), rgba(200, 200, 200)}},
        {4, {0x3F, 0xF2}, {rgba(255, 255, 255, 51), rgba(34, 34, 34, 255)}},
        {9, {0x10, 0x40, 0x00, 0xFF}, {rgba(26, 26, 14, 64), rgba(10, 10, 0, 255)}},
        {10, {0xFF, 0xFF, 0x1F, 0x08}, {rgba(255, 255, 255), rgba(8, 0, 255)}},  // 0x081F: r 1, g 0, b 31
        {11, {0x00, 0x80, 0xFF, 0x7F}, {rgba(0, 0, 0, 255), rgba(255, 255, 255, 0)}},
        {12, {0x34, 0x12, 0x00, 0xF0}, {rgba(34, 51, 68, 17), rgba(0, 0, 0, 255)}},
        {13, {0x7B, 0x20, 0xFF, 0x00}, {rgba(123, 123, 123, 32), rgba(255, 255, 255, 0)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        const Bank bank = make_bank({{"PIC", r.format, 2, 1, r.texels}});
        BankPicture out;
        std::vector<std::uint8_t> mask;
        std::string why;
        ASSERT_TRUE(bank.decode("PIC", out, &mask, &why)) << why;
        ASSERT_EQ(out.width, 2u);
        ASSERT_EQ(out.pixels.size(), 2u);
        EXPECT_EQ(out.pixels[0], r.want[0]);
        EXPECT_EQ(out.pixels[1], r.want[1]);
        // Only format 2 gives a mask with values in it. The other formats, even those with alpha,
        // still give one zero per texel, not an empty mask.
        const std::vector<std::uint8_t> want_mask = r.format == 2 ? std::vector<std::uint8_t>{0x00, 0x80}
                                                                  : std::vector<std::uint8_t>{0, 0};
        EXPECT_EQ(mask, want_mask);
    }
    // Two bytes are enough for one texel of up to 16 bits, so the refusal has to come from the
    // format and not from a lack of data.
    for (int format : {0, 5, 6, 7, 8, 14, 15}) {
        const Bank bank = make_bank({{"PIC", format, 1, 1, {1, 2}}});
        BankPicture out;
        std::string why;
        EXPECT_FALSE(bank.decode("PIC", out, nullptr, &why)) << format;
        EXPECT_NE(why.find("not decoded"), std::string::npos) << why;
        // A refused format still leaves a picture of the right size, so the returned bool tells
        // failure, not an empty pixel list.
        EXPECT_EQ(out.pixels, std::vector<std::uint32_t>{0u}) << "left as zeros";
    }
}

// Full scale has to reach 255: a 5-bit 31 merely shifted left by 3 would stop at 248. The low
// steps meet at 8, from 1 in a 5-bit field and from 2 in the 6-bit green.
TEST(PictureBank, ChannelsExpandToFullScale) {
    // Red 31, green 63, blue 31 in RGB_565 and the 5-bit steps of ARGB_1555.
    const Bank bank = make_bank({{"A", 10, 2, 1, {0xFF, 0xFF, 0x41, 0x08}}, {"B", 11, 1, 1, {0x21, 0x84}}});
    BankPicture a, b;
    ASSERT_TRUE(bank.decode("A", a));
    EXPECT_EQ(a.pixels[0], rgba(255, 255, 255));
    EXPECT_EQ(a.pixels[1], rgba(8, 8, 8));  // 0x0841: r 1, g 2, b 1
    ASSERT_TRUE(bank.decode("B", b));
    // 0x8421: the alpha bit set, then 1 in each 5-bit field.
    EXPECT_EQ(b.pixels[0], rgba(8, 8, 8, 255));
}

TEST(PictureBank, LookupsByNameAndNumber) {
    const Bank bank = make_bank({{"LOGO_B", 3, 1, 1, {7}}, {"TEXTSCROLL", 3, 1, 2, {8, 9}}});
    BankPicture out;
    EXPECT_TRUE(bank.decode("#1", out));
    // Record numbers count from 0. The height of 2 shows that the second picture was found, as the
    // first is 1 high.
    EXPECT_EQ(out.height, 2u);
    EXPECT_FALSE(bank.decode("#1a", out)) << "digits only after #";
    EXPECT_FALSE(bank.decode("#2", out)) << "no record 2";
    // Too large even for 64 bits; a number that wrapped round could land on a real record.
    EXPECT_FALSE(bank.decode("#99999999999999999999", out));
    // Names match as a whole: neither a prefix nor a longer name finds LOGO_B.
    EXPECT_FALSE(bank.decode("LOGO", out));
    EXPECT_FALSE(bank.decode("LOGO_B_", out));
    ASSERT_TRUE(bank.decode("LOGO_B", out));
    EXPECT_EQ(out.pixels[0], rgba(7, 7, 7));
}

TEST(PictureBank, DamagedBanksAreRefusedWithTheirReason) {
    // 4 x 4 texels of two bytes fill textures.rom exactly, so cutting it to 31 bytes is one byte
    // short.
    const Bank good = make_bank({{"PIC", 13, 4, 4, std::vector<std::uint8_t>(32, 1)}});
    struct Row {
        const char* what;
        void (*damage)(Bank&);
        const char* reason;
    };
    // With one picture, its record starts at 104 + 140 and its name entry is the last 36 bytes,
    // with the record index at 30 and the width at 32. The wrapping offset matters because
    // 0xFFFFFFF0 + 32 is 16 in 32 bits, which would pass a plain end check.
    const Row rows[] = {
        {"objects.rom of 103 bytes", [](Bank& b) { b.objects.resize(103); }, "too short"},
        {"name entry size differs from its record", [](Bank& b) { put16(b.objects, b.objects.size() - 36 + 32, 5); },
         "disagrees"},
        {"record index past the count", [](Bank& b) { put16(b.objects, b.objects.size() - 36 + 30, 3); }, "points past"},
        {"records beyond objects.rom", [](Bank& b) { put32(b.objects, 96, 1000); }, "outside objects.rom"},
        {"texels beyond textures.rom", [](Bank& b) { b.textures.resize(31); }, "outside textures.rom"},
        {"texel offset wraps", [](Bank& b) { put32(b.objects, 104 + 140 + 8, 0xFFFFFFF0u); }, "outside textures.rom"},
        {"zero width", [](Bank& b) {
             // Record and name entry change together, so the two still agree and the size itself
             // is the fault.
             put16(b.objects, 104 + 140 + 4, 0);
             put16(b.objects, b.objects.size() - 36 + 32, 0);
         }, "bad size"},
        {"width above 1024", [](Bank& b) {
             // 1025 x 4 texels would also overrun textures.rom, so this row needs the size to be
             // reported ahead of the texel range.
             put16(b.objects, 104 + 140 + 4, 1025);
             put16(b.objects, b.objects.size() - 36 + 32, 1025);
         }, "bad size"},
        {"name table past the end", [](Bank& b) { put32(b.objects, 92, 0xFFFFFF00u); }, "no picture named"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bank bank = good;
        r.damage(bank);
        // Shrink the vectors' capacity so a read past the end is caught by
        // the address sanitizer when it runs.
        bank.objects.shrink_to_fit();
        bank.textures.shrink_to_fit();
        BankPicture out;
        std::string why;
        EXPECT_FALSE(bank.decode("PIC", out, nullptr, &why));
        // The reason is matched by a fragment, which ties each kind of damage to the check meant
        // to catch it.
        EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    }
}

TEST(PictureBank, ReadingFromAMissingOrSwitchedOffDiskGivesNothing) {
    std::vector<BankPicture> out;
    EXPECT_FALSE(read_bank_pictures("", "/static", {"LOGO_B", "TEXTSCROLL"}, out));
    // The list has one entry per requested name even on failure, so callers can index it by
    // request order.
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(read_bank_pictures("/nonexistent/disk.img", "/static", {"LOGO_B"}, out));
    EXPECT_TRUE(out[0].pixels.empty());
}

// Random damage to the header, the records and the name table, and random
// truncation: decoding returns either a picture whose texels all came from
// the files or a refusal, and never reads past them (the address sanitizer
// build checks the reads).
TEST(PictureBank, RandomDamageIsRefusedOrDecodedNeverReadPast) {
    const Bank good = make_bank({{"A", 13, 3, 2, std::vector<std::uint8_t>(12, 7)}, {"B", 1, 2, 2, {1, 2, 3, 4}}});
    // A fixed seed makes a failing round repeatable. It must not be 0, since the shifts and xors
    // below would then give 0 for ever.
    std::uint32_t x = 0x12345678u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        Bank bank = good;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) bank.objects[next() % bank.objects.size()] = std::uint8_t(next());
        // This cut leaves at least one byte less and may leave none; the one for the texels adds 1
        // to the range, so it can also keep the full length.
        if (next() % 4 == 0) bank.objects.resize(next() % bank.objects.size());
        if (next() % 4 == 0) bank.textures.resize(next() % (bank.textures.size() + 1));
        bank.objects.shrink_to_fit();
        bank.textures.shrink_to_fit();
        // An edit inside a stored name makes that name miss; the numbers give the records a second
        // way in.
        for (const char* name : {"A", "B", "#0", "#1"}) {
            BankPicture out;
            std::string why;
            if (bank.decode(name, out, nullptr, &why)) {
                ++decoded;
                // Damage may change the size in the record, so the count is held against the size
                // decode reports, not the original one.
                ASSERT_EQ(out.pixels.size(), std::size_t(out.width) * out.height);
            } else {
                ASSERT_FALSE(why.empty());
            }
        }
    }
    // Without this the test would also pass if every round were refused.
    EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace qel::menu_theme
