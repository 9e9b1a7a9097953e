// Guest ELF loader: placement through kseg0/kseg1 and every refusal text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "runtime/machine/machine.h"
#include "tests/support/elf_builder.h"

namespace qel {
namespace {

using test::ElfSegment;
using test::ElfSpec;

ElfSpec simple() {
    ElfSpec s;
    // Type 1 is a loadable segment. The words are `addiu v0, zero, 1`, `jr ra` and a nop for the
    // delay slot, 12 bytes that end at 0x8000100C. Several refusals below depend on that length.
    s.segments.push_back({1, 0x80001000, test::words({0x24020001, 0x03E00008, 0x00000000})});
    return s;
}

TEST(ElfLoader, PlacesSegmentsZeroFillsAndPointsAtEntry) {
    Machine m(8 << 20);
    // Fills RAM with a nonzero pattern, so the zeros checked later must have been written by the
    // loader.
    std::memset(m.ram.data(), 0xAA, m.ram.size());
    ElfSpec s = simple();
    // Memory size 0x1000 against 12 file bytes leaves 0x100C to 0x1FFF to be zero-filled, the
    // range checked below.
    s.segments[0].mem_size = 0x1000;
    // 0xA0003000 is an uncached kseg1 address. Without its top three bits it is physical 0x3000,
    // just as 0x80001000 in kseg0 is 0x1000.
    s.segments.push_back({1, 0xA0003000, test::words({0x11223344})});
    EXPECT_EQ(load_elf_image(m, test::build_elf(s), "prog.elf"), 0x80001000u);
    uint32_t w;
    std::memcpy(&w, m.ram.data() + 0x1000, 4);
    EXPECT_EQ(w, 0x24020001u);
    for (uint32_t a = 0x100C; a < 0x2000; ++a) ASSERT_EQ(m.ram[a], 0) << a;
    std::memcpy(&w, m.ram.data() + 0x3000, 4);
    EXPECT_EQ(w, 0x11223344u) << "a kseg1 segment lands at its physical address";
    EXPECT_EQ(m.ram[0], 0) << "RAM outside every segment is cleared";
    EXPECT_EQ(m.ram[m.ram.size() - 1], 0);
    EXPECT_EQ(m.ctx.pc, 0x80001000u);
    EXPECT_EQ(m.program_entry, 0x80001000u);
    EXPECT_EQ(m.program_path, "prog.elf");
    EXPECT_TRUE(m.program_loaded);
}

TEST(ElfLoader, LaterSegmentOverwritesEarlierOne) {
    Machine m(8 << 20);
    ElfSpec s = simple();
    // Overlaps the second word of the first segment. Segments are placed in table order, so the
    // later one wins, and the overlap itself is no error.
    s.segments.push_back({1, 0x80001004, test::words({0xDEADBEEF})});
    load_elf_image(m, test::build_elf(s), "");
    uint32_t w;
    std::memcpy(&w, m.ram.data() + 0x1004, 4);
    EXPECT_EQ(w, 0xDEADBEEFu);
}

TEST(ElfLoader, SegmentEndingExactlyAtRamEndLoads) {
    Machine m(4 << 20);
    ElfSpec s;
    // 0x803FFFFC is physical 0x3FFFFC, and four bytes from there end at 0x400000, exactly 4 MiB. A
    // memory size of 5 passes the end by one byte, although the file data still fits.
    s.entry = 0x803FFFFC;
    s.segments.push_back({1, 0x803FFFFC, test::words({0})});
    EXPECT_NO_THROW(load_elf_image(m, test::build_elf(s), ""));
    s.segments[0].mem_size = 5;
    EXPECT_THROW(load_elf_image(m, test::build_elf(s), ""), std::runtime_error);
}

// `image` is a function, so each image is built when its test runs. `name` becomes part of the
// test's name, for which GoogleTest accepts only letters, digits and underscores, without
// duplicates.
struct Refusal {
    const char* name;
    std::function<std::vector<uint8_t>()> image;
    const char* text;
};

class ElfRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ElfRefusal, GivesItsTextAndChangesNothing) {
    Machine m(8 << 20);
    // 0x1000 is where the usual segment would land. A loader that cleared or filled RAM before
    // finishing its checks would destroy this byte.
    m.ram[0x1000] = 0x5A;
    m.ctx.pc = 0x1234;
    try {
        load_elf_image(m, GetParam().image(), "x");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), GetParam().text);
    }
    EXPECT_EQ(m.ram[0x1000], 0x5A);
    EXPECT_EQ(m.ctx.pc, 0x1234u);
    EXPECT_FALSE(m.program_loaded);
}

// Edits the description before the image is built. Cases that need a header the builder would not
// produce patch the finished bytes instead.
std::vector<uint8_t> with(std::function<void(ElfSpec&)> edit) {
    ElfSpec s = simple();
    edit(s);
    return test::build_elf(s);
}

const char* const kNotElf = "expected a 32-bit little-endian ELF version 1";
const char* const kBounds = "ELF load segment exceeds input or guest RAM bounds";
const char* const kEntry = "ELF entry is not in a loaded instruction segment";

// Each image aims at one check. short51 is one byte less than the 52-byte ELF header.
// data_past_image sets file size and memory size to 0x10000, so they agree and fit in RAM, and
// only the input is too short. past_ram puts 12 bytes at 0x7FFFFC, 8 beyond the 8 MiB.
// entry_in_bss enters at 0x80001010, inside the segment's memory but after its file bytes end at
// 0x8000100C, so there is no instruction to run.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElfRefusal,
    ::testing::Values(
        Refusal{"short51", [] { auto b = test::build_elf(simple()); b.resize(51); return b; }, kNotElf},
        Refusal{"badmagic", [] { auto b = test::build_elf(simple()); b[1] = 'X'; return b; }, kNotElf},
        Refusal{"class64", [] { return with([](ElfSpec& s) { s.elf_class = 2; }); }, kNotElf},
        Refusal{"bigendian", [] { return with([](ElfSpec& s) { s.encoding = 2; }); }, kNotElf},
        Refusal{"version0", [] { return with([](ElfSpec& s) { s.version = 0; }); }, kNotElf},
        Refusal{"notmips", [] { return with([](ElfSpec& s) { s.machine = 3; }); }, "ELF machine is not MIPS"},
        Refusal{"phsize31", [] { return with([](ElfSpec& s) { s.ph_entry_size = 31; }); },
                "invalid/truncated ELF program-header table"},
        Refusal{"nophdrs", [] { return with([](ElfSpec& s) { s.segments.clear(); }); },
                "invalid/truncated ELF program-header table"},
        Refusal{"phdrs_past_end", [] { auto b = test::build_elf(simple()); test::put32(b, 28, 0x1000); return b; },
                "invalid/truncated ELF program-header table"},
        Refusal{"tlb_mapped", [] { return with([](ElfSpec& s) { s.segments[0].vaddr = 0x00400000; s.entry = 0x00400000; }); },
                "load segment requires unsupported initial TLB mapping"},
        Refusal{"kseg2", [] { return with([](ElfSpec& s) { s.segments[0].vaddr = 0xC0000000; }); },
                "load segment requires unsupported initial TLB mapping"},
        Refusal{"file_over_mem", [] { return with([](ElfSpec& s) { s.segments[0].mem_size = 4; }); }, kBounds},
        Refusal{"data_past_image", [] { auto b = test::build_elf(simple()); test::put32(b, 52 + 16, 0x10000); test::put32(b, 52 + 20, 0x10000); return b; }, kBounds},
        Refusal{"past_ram", [] { return with([](ElfSpec& s) { s.segments[0].vaddr = 0x807FFFFC; s.entry = 0x807FFFFC; }); }, kBounds},
        Refusal{"entry_unaligned", [] { return with([](ElfSpec& s) { s.entry = 0x80001002; }); }, kEntry},
        Refusal{"entry_outside", [] { return with([](ElfSpec& s) { s.entry = 0x80002000; }); }, kEntry},
        Refusal{"entry_in_bss", [] { return with([](ElfSpec& s) { s.segments[0].mem_size = 0x100; s.entry = 0x80001010; }); }, kEntry},
        Refusal{"only_nonload", [] { return with([](ElfSpec& s) { s.segments[0].type = 4; }); }, kEntry}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(ElfLoader, FileFormRegistersInputAndReportsOpenFailure) {
    Machine m(8 << 20);
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception. Without the outer check, a load that did not throw would pass unnoticed.
    EXPECT_THROW(
        {
            try {
                m.load_elf("/nonexistent/prog.elf");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "cannot open ELF: /nonexistent/prog.elf");
                throw;
            }
        },
        std::runtime_error);
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("qel_elf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "prog.elf").string();
    auto image = test::build_elf(simple());
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_EQ(m.load_elf(path), 0x80001000u);
    EXPECT_THROW(m.output_guard.validate_output(path, "trace"), std::runtime_error)
        << "the loaded program is an input that no output may overwrite";

    // A refused file is named, and what is no regular file is not read at all.
    image[1] = 'X';
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
    // Returns the message for comparison. "(loaded)" matches none of the expected texts, so an
    // unexpected success fails and is readable in the output.
    const auto refusal = [&m](const std::string& file) {
        try {
            m.load_elf(file);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(loaded)");
    };
    // The file form puts the path in front of the text that the image form gives alone.
    EXPECT_EQ(refusal(path), "ELF " + path + ": expected a 32-bit little-endian ELF version 1");
    // /dev/zero can be opened but never ends, so a loader that read first and checked afterwards
    // would not return.
    EXPECT_EQ(refusal("/dev/zero"), "ELF /dev/zero is not a regular file");
    EXPECT_EQ(refusal(dir.string()), "ELF " + dir.string() + " is not a regular file");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel
