// Tests of the boot EPROM: size check, hand-over to the board's slot, the
// description with or without the note, and reads from the ROM set.
#include "runtime/import/boot_eprom.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/board/hardware.h"
#include "runtime/import/digest.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/support/error_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qel::import_test::build_zip;
using qel::import_test::ScratchDir;
using qel::import_test::write_bytes;

// Fixes the exception type at std::runtime_error, so the tests below need only compare message
// texts.
std::string error_of(const std::function<void()>& call) { return qel::test::error_of<std::runtime_error>(call); }

Bytes image(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // The product with 13 repeats its low byte every 256 bytes, so i >> 11 adds a value that
    // changes every 2 KiB and runs from 0 to 255 over 524288 bytes. With seed 1, offset 0x1234
    // gives 1 ^ 0xA4 ^ 2 = 0xA7. Two images made with different seeds differ in every byte.
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed ^ (i * 13) ^ (i >> 11));
    return b;
}

// Stands in for the board's boot-ROM slot.
struct Slot {
    Bytes held;
    int calls = 0;
    bool refuse = false;
    // The lambda keeps a pointer to this Slot, so the Slot must stay in place for as long as the
    // attacher is used. BootEprom declares slot_ before options_, so options_ is destroyed first.
    qel::BootRomAttacher attacher() {
        return [this](const std::uint8_t* data, std::size_t size, std::string& error) {
            // Counted before the refusal, so a count of zero proves that the attacher was not
            // called at all.
            ++calls;
            if (refuse) {
                error = "boot ROM image must be exactly 524288 bytes";
                return false;
            }
            // Takes a copy, so held can still be compared after the caller's buffer is gone.
            held.assign(data, data + size);
            return true;
        };
    }
};

class BootEprom : public testing::Test {
protected:
    void SetUp() override {
        supported_ = image(524288, 1);
        facts_ = qel::release_facts();
        // Pins the digest of the made-up image, which makes supported_ count as the supported
        // EPROM.
        facts_.boot_eprom_sha256 = qel::sha256_hex(supported_.data(), supported_.size());
        // Points at facts_ itself, so a test can change facts_ between two calls and the later
        // call sees the change.
        options_.facts = &facts_;
        options_.attach = slot_.attacher();
    }
    Bytes supported_;
    qel::ReleaseFacts facts_;
    Slot slot_;
    qel::BootRomOptions options_;
};

TEST_F(BootEprom, DescriptionsOfAttachedImages) {
    const Bytes other = image(524288, 2);
    const std::string other_sha = qel::sha256_hex(other.data(), other.size());
    const std::string base =
        "Attached boot EPROM tolvank.bin from roms/tolvank.zip (read-only at 0x1fc00000; its code is not run)";
    struct Case {
        const char* what;
        const Bytes* bytes;
        std::string pinned;    // facts' digest
        std::string recorded;  // caller's digest
        std::string description;
    };
    // Saved before the loop, which overwrites the digest in facts_.
    const std::string supported_sha = facts_.boot_eprom_sha256;
    // The note is expected when there is a digest to compare with and it differs. The third row
    // leaves the pinned digest empty, so the recorded one has to take its place.
    const Case cases[] = {
        {"supported image", &supported_, supported_sha, "", base},
        {"other image", &other, supported_sha, "",
         base + "; NOTE: its SHA-256 " + other_sha + " is not the AK 2.52 set's " + supported_sha},
        {"recorded digest where none is pinned", &other, "", supported_sha,
         base + "; NOTE: its SHA-256 " + other_sha + " is not the AK 2.52 set's " + supported_sha},
        {"nothing known to compare with", &other, "", "", base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        facts_.boot_eprom_sha256 = c.pinned;
        options_.recorded_sha256 = c.recorded;
        EXPECT_EQ(qel::attach_boot_rom_bytes(*c.bytes, "roms/tolvank.zip", options_), c.description);
        EXPECT_EQ(slot_.held, *c.bytes);  // attached whatever the digest
    }
}

TEST_F(BootEprom, Refusals) {
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_bytes(image(262144, 1), "set.zip", options_); }),
              "tolvank.bin in set.zip is 262144 bytes; the boot EPROM is 524288 bytes");
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_bytes({}, "set.zip", options_); }),
              "tolvank.bin in set.zip is 0 bytes; the boot EPROM is 524288 bytes");
    // Checked before the refusing slot is tried, because that call does reach the attacher and
    // raises the count.
    EXPECT_EQ(slot_.calls, 0);  // nothing reached the board
    slot_.refuse = true;
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_bytes(supported_, "set.zip", options_); }),
              "boot EPROM rejected: boot ROM image must be exactly 524288 bytes");
    EXPECT_TRUE(slot_.held.empty());
}

TEST_F(BootEprom, AttachesToTheBoardByDefault) {
    const std::string description = qel::attach_boot_rom_bytes(supported_, "set.zip");
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves open
    // what follows it.
    EXPECT_EQ(description.rfind("Attached boot EPROM tolvank.bin from set.zip (read-only at 0x1fc00000; its code is "
                                "not run)", 0), 0u) << description;
    // The bus now serves the image at the boot-ROM address.
    for (std::uint64_t offset : {std::uint64_t(0), std::uint64_t(0x1234), std::uint64_t(524284)}) {
        // The offsets cover the first word, one inside the image and the last whole word, at
        // 524288 - 4.
        std::uint64_t word = 0;
        ASSERT_TRUE(qel_hardware_read(0x1FC00000 + offset, 4, &word)) << qel_hardware_last_error();
        std::uint32_t expected = 0;
        // The lowest address goes into the lowest bits. At offset 0 the image bytes 01 0C 1B 26
        // must read as 0x261B0C01.
        for (int i = 0; i < 4; ++i) expected |= std::uint32_t(supported_[offset + i]) << (8 * i);
        EXPECT_EQ(std::uint32_t(word), expected) << "offset " << offset;
    }
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_bytes(image(1000, 1), "set.zip"); }),
              "tolvank.bin in set.zip is 1000 bytes; the boot EPROM is 524288 bytes");
}

TEST_F(BootEprom, FromTheRomSet) {
    ScratchDir dir;
    const std::string with = dir.file("tolvank.zip");
    // The wanted entry stands second, so it has to be found by name and not by position.
    write_bytes(with, build_zip({{"marlosio.bin", image(32768, 5)}, {"tolvank.bin", supported_}}).bytes);
    EXPECT_EQ(qel::attach_boot_rom_from_zip(with, options_),
              "Attached boot EPROM tolvank.bin from " + with + " (read-only at 0x1fc00000; its code is not run)");
    EXPECT_EQ(slot_.held, supported_);

    const std::string without = dir.file("partial.zip");
    write_bytes(without, build_zip({{"marlosio.bin", image(32768, 5)}}).bytes);
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_from_zip(without, options_); }),
              "zip: tolvank.bin not found in " + without);
    const std::string missing = dir.file("missing.zip");
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_from_zip(missing, options_); }), "cannot open " + missing);
    const std::string small = dir.file("small.zip");
    write_bytes(small, build_zip({{"tolvank.bin", image(1000, 5), 0}}).bytes);
    EXPECT_EQ(error_of([&] { qel::attach_boot_rom_from_zip(small, options_); }),
              "tolvank.bin in " + small + " is 1000 bytes; the boot EPROM is 524288 bytes");
}

}  // namespace
