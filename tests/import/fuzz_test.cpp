// Damaged ROM sets: seeded mutations of a small ZIP (stored and Deflate
// members, their local headers, directory and end record) give each member
// whole or are refused with the reader's error, within the allocation limits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/import/content_pack.h"
#include "runtime/import/digest.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/zip_reader.h"
#include "tests/import/zip_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

fz::Bytes sample(std::size_t size, unsigned step) {
    fz::Bytes b(size);
    // The product is shifted and cut to eight bits, giving slow ramps that Deflate can shorten:
    // with step 3, bytes 0 to 2 are 0 and byte 8 is 3.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * step) >> 3);
    return b;
}

TEST(ZipFuzz, DamagedArchives) {
    const import_test::ZipLayout zip = import_test::build_zip(
        {{"readme.txt", fz::to_bytes("a small ROM set\n")}, {"sound.bin", sample(3000, 7)}, {"eprom.bin", sample(700, 3), 0}},
        "set");
    fz::Plan plan;
    plan.seed = 601;
    plan.edits = 300;
    plan.scan_head = 0;
    // 30, 46 and 22 are the fixed sizes of a ZIP local header, directory entry and end record,
    // without the names that follow.
    for (std::uint64_t at : zip.local_offsets) plan.regions.push_back({at, 30});
    for (std::uint64_t at : zip.directory_offsets) plan.regions.push_back({at, 46});
    plan.regions.push_back({zip.end_at, 22});
    auto cases = fz::binary_mutations(zip.bytes, plan);
    // Kept: a 200-byte archive whose Deflate member claims 60 MiB once
    // reserved all of it before the first byte was inflated.
    import_test::ZipEntry claim("sound.bin", sample(100, 7));
    // Only the claimed size is raised; the member still holds 100 bytes of data.
    claim.uncompressed_size = 60u << 20;
    cases.push_back(fz::exact("member claiming 60 MiB", import_test::build_zip({claim}).bytes));
    fz::run("ZIP reader", cases, [&](const fz::Bytes& b) {
        // The first member that throws ends the case, so later members are reached only when
        // earlier ones were read. The 8 MiB limit lies above the 3000 bytes of the largest member
        // times 1032 and well below the claimed 60 MiB.
        return fz::refused_by<std::runtime_error>([&] {
            for (const char* member : {"readme.txt", "sound.bin", "eprom.bin"})
                read_zip_member_from_bytes(b, "set.zip", member);
        });
    }, {8u << 20, 100000});  // 1032 times the largest member, at most
}

TEST(ContentPackFuzz, DamagedManifests) {
    test::ScratchDir dir;
    const auto pack = dir.path() / "HiRes";
    std::filesystem::create_directories(pack / "textures");
    const fz::Bytes a{1, 2, 3, 4, 5}, b{'x', 'y', 'z'};
    fz::write_file(pack / "textures" / "a.bin", a);
    fz::write_file(pack / "b.bin", b);
    const std::string good = std::string("QEL_DATA_PACK_1\n# comment\n") + "texture 7 4 2 9 1 5 " +
                             sha256_hex(a.data(), a.size()) + " textures/a.bin\n" + "data intro.text 3 " +
                             sha256_hex(b.data(), b.size()) + " b.bin\n";
    fz::write_file(pack / mods::kDataPackManifestName, fz::to_bytes(good));
    mods::DataPack probe;
    std::string error;
    // The undamaged manifest has to load first; otherwise a damaged one could be refused for a
    // reason unrelated to its damage.
    ASSERT_TRUE(probe.load(pack, error)) << error;
    fz::Plan plan;
    plan.seed = 602;
    plan.edits = 120;
    fz::run("content pack manifest", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& bytes) {
        // Only the manifest changes between cases; both content files stay as written, so their
        // digests still match the undamaged lines.
        fz::write_file(pack / mods::kDataPackManifestName, bytes);
        mods::DataPack loaded;
        std::string why;
        const bool ok = loaded.load(pack, why);
        if (!ok) {
            // rfind with position 0 tests for a prefix. A refused pack must also leave no entries
            // behind, even if lines before the damaged one were good.
            EXPECT_EQ(why.rfind("data pack ", 0), 0u) << why;
            EXPECT_TRUE(loaded.textures().empty() && loaded.data_entries().empty());
        }
        return fz::accepted_if(ok);
    });
}

TEST(ImportManifestFuzz, DamagedManifestLines) {
    test::ScratchDir dir;
    const auto path = dir.path() / "import.ini";
    const std::string good = "format=1\ndisk=tolvank.img\ndisk_bytes=3228696576\ndisk_mtime=1700000000123456789\n"
                             "rom_set=tolvank.zip\nsha256=0123456789abcdef\n";
    fz::Plan plan;
    plan.seed = 603;
    fz::run("import manifest lines", fz::text_mutations(good, plan, 20), [&](const fz::Bytes& bytes) {
        fz::write_file(path, bytes);
        // Six is the number of lines in the good text. Values are not compared, so a case with a
        // damaged value but six entries counts as accepted.
        return fz::accepted_if(import::read_ini(path).size() == 6);
    });
}

}  // namespace
}  // namespace qel
