// Tests of the imported-files manifest: reading its lines, the cheap
// re-check at start, the default data folder and the small helpers.
#include "runtime/import/importer/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/import/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using qel::import::GameData;
using qel::import::Stage;
using qel::import_test::ScratchDir;
using qel::import_test::write_sparse;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

const std::string kSha1(40, 'a');

// Small release facts so that the imported files can be real files.
qel::ReleaseFacts small_facts() {
    qel::ReleaseFacts f = qel::release_facts();
    f.raw_disk_size = 4096;
    f.game_program_size = 64;
    return f;
}

// A folder with a valid import made of small files, and its manifest text.
class Manifest : public testing::Test {
public:
    void SetUp() override {
        folder_ = dir_.path() / "data";
        fs::create_directories(folder_);
        data_.folder = folder_;
        data_.disk_image = dir_.path() / "user disk.img";
        data_.rom_zip = folder_ / "tolvank.zip";
        data_.executable = folder_ / "vmunix.elf";
        data_.disk_source = "raw";
        data_.imported_at = "2024-05-06 07:08:09";
        data_.source_disk = qel::import::path_text(data_.disk_image);
        data_.source_roms = "/home/player/roms/tolvank.zip";
        data_.digests.disk_raw_sha1 = kSha1;
        data_.digests.executable_sha256 = std::string(64, 'b');
        data_.digests.sound_rom_sha256 = std::string(64, 'c');
        write_sparse(data_.disk_image.string(), facts_.raw_disk_size);
        write_text(data_.rom_zip, "zip bytes");
        write_sparse(data_.executable.string(), facts_.game_program_size);
        write_manifest();
    }

    void write_manifest() {
        text_ = qel::import::manifest_text(data_, facts_.raw_disk_size, qel::import::file_time(data_.disk_image),
                                           fs::file_size(data_.rom_zip));
        write_text(folder_ / "game_data.ini", text_);
    }

    // Replaces the value of `key` in the manifest (appending "k=v" when absent).
    void set_key(const std::string& key, const std::string& value) {
        const std::size_t at = text_.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t end = text_.find('\n', at + 1);
        text_.replace(at + 1, end - at - 1, key + "=" + value);
        write_text(folder_ / "game_data.ini", text_);
    }

    std::string load_error() {
        GameData out;
        out.imported_at = "untouched";
        std::string error;
        const bool ok = qel::import::load(folder_, out, &error, facts_);
        if (ok) return "(loaded)";
        EXPECT_EQ(out.imported_at, "untouched");
        return error;
    }

    ScratchDir dir_;
    fs::path folder_;
    qel::ReleaseFacts facts_ = small_facts();
    GameData data_;
    std::string text_;
};

TEST_F(Manifest, TextHasTheCommentAndKeysInOrder) {
    const std::string expected =
        "# Tolvane Ashkeep: game files imported from the player's own arcade set (written by the game; do not edit)\n"
        "format=1\nimported_at=2024-05-06 07:08:09\ndisk_source=raw\ndisk_image=" +
        data_.disk_image.string() + "\ndisk_bytes=4096\ndisk_raw_sha1=" + kSha1 +
        "\ndisk_chd_sha1=\ndisk_mtime=" + std::to_string(qel::import::file_time(data_.disk_image)) +
        "\nrom_zip=" + data_.rom_zip.string() + "\nrom_zip_bytes=9\nexecutable=" + data_.executable.string() +
        "\nexecutable_sha256=" + std::string(64, 'b') + "\nsource_disk=" + data_.source_disk +
        "\nsource_roms=/home/player/roms/tolvank.zip\nsound_rom_sha256=" + std::string(64, 'c') +
        "\nboot_eprom_sha256=\n";
    EXPECT_EQ(text_, expected);
}

TEST_F(Manifest, ValidImportLoadsWithEveryField) {
    GameData out;
    std::string error;
    ASSERT_TRUE(qel::import::load(folder_, out, &error, facts_)) << error;
    EXPECT_EQ(out.folder, folder_);
    EXPECT_EQ(out.manifest, folder_ / "game_data.ini");
    EXPECT_EQ(out.disk_image, data_.disk_image);
    EXPECT_EQ(out.rom_zip, data_.rom_zip);
    EXPECT_EQ(out.executable, data_.executable);
    EXPECT_EQ(out.disk_source, "raw");
    EXPECT_EQ(out.imported_at, data_.imported_at);
    EXPECT_EQ(out.source_disk, data_.source_disk);
    EXPECT_EQ(out.source_roms, data_.source_roms);
    EXPECT_EQ(out.digests.executable_sha256, std::string(64, 'b'));
    EXPECT_EQ(out.digests.sound_rom_sha256, std::string(64, 'c'));
}

TEST_F(Manifest, CarriageReturnsAndRepeatedKeysReadAsPlainLines) {
    std::string crlf;
    for (const char c : text_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_text(folder_ / "game_data.ini", crlf + "imported_at=later\r\nno equals sign\r\n\r\n# format=2\r\n");
    GameData out;
    ASSERT_TRUE(qel::import::load(folder_, out, nullptr, facts_));
    EXPECT_EQ(out.imported_at, "later");
}

TEST_F(Manifest, EachCheckRefusesWithItsReason) {
    const std::string disk = data_.disk_image.string();
    struct Case {
        const char* what;
        std::function<void(Manifest&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"no manifest", [](Manifest& m) { fs::remove(m.folder_ / "game_data.ini"); },
         "no imported game files in " + folder_.string()},
        {"spaces around the equals sign",
         [](Manifest& m) {
             m.text_.replace(m.text_.find("format=1"), 8, "format = 1");
             write_text(m.folder_ / "game_data.ini", m.text_);
         },
         "the import manifest has an unknown format"},
        {"format 2", [](Manifest& m) { m.set_key("format", "2"); }, "the import manifest has an unknown format"},
        {"upper-case SHA-1", [](Manifest& m) { m.set_key("disk_raw_sha1", std::string(40, 'A')); },
         "the import manifest names another disk"},
        {"short SHA-1", [](Manifest& m) { m.set_key("disk_raw_sha1", std::string(39, 'a')); },
         "the import manifest names another disk"},
        {"disk of another size", [](Manifest& m) { fs::resize_file(m.data_.disk_image, 4095); },
         "the imported disk image is missing or changed: " + disk},
        {"disk is a folder",
         [](Manifest& m) {
             fs::remove(m.data_.disk_image);
             fs::create_directory(m.data_.disk_image);
         },
         "the imported disk image is missing or changed: " + disk},
        {"raw disk touched", [](Manifest& m) { m.set_key("disk_mtime", "12"); },
         "the disk image was changed after the import: " + disk},
        {"ROM set grew by a byte", [](Manifest& m) { write_text(m.data_.rom_zip, "zip bytes!"); },
         "the imported ROM set is missing or changed: " + data_.rom_zip.string()},
        {"ROM set shrank by a byte", [](Manifest& m) { write_text(m.data_.rom_zip, "zip byte"); },
         "the imported ROM set is missing or changed: " + data_.rom_zip.string()},
        {"program of another size", [](Manifest& m) { fs::resize_file(m.data_.executable, 63); },
         "the extracted game program is missing: " + data_.executable.string()},
        {"program missing", [](Manifest& m) { fs::remove(m.data_.executable); },
         "the extracted game program is missing: " + data_.executable.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
        SetUp();
        c.change(*this);
        EXPECT_EQ(load_error(), c.error);
        GameData out;
        EXPECT_FALSE(qel::import::load(folder_, out, nullptr, facts_));
    }
}

TEST_F(Manifest, FileTimeIsCheckedOnlyForTheUsersOwnImage) {
    for (const char* source : {"chd", "raw_copy"}) {
        SCOPED_TRACE(source);
        data_.disk_source = source;
        write_manifest();
        set_key("disk_mtime", "12");
        EXPECT_EQ(load_error(), "(loaded)");
    }
}

TEST_F(Manifest, PinnedRawDigestMustMatchExactly) {
    facts_.raw_disk_sha1 = std::string(40, 'd');
    EXPECT_EQ(load_error(), "the import manifest names another disk");
    set_key("disk_raw_sha1", facts_.raw_disk_sha1);
    EXPECT_EQ(load_error(), "(loaded)");
}

TEST_F(Manifest, PathsWithLineBreaksAreNeverWritten) {
    data_.source_disk = "/evil\nexecutable=/etc/passwd";
    EXPECT_THROW(qel::import::manifest_text(data_, 1, 0, 0), std::runtime_error);
}

TEST(ManifestHelpers, StageTexts) {
    EXPECT_STREQ(qel::import::stage_text(Stage::waiting), "Waiting");
    EXPECT_STREQ(qel::import::stage_text(Stage::checking_rom_set), "Checking the ROM set");
    EXPECT_STREQ(qel::import::stage_text(Stage::copying_disk), "Copying the disk image");
    EXPECT_STREQ(qel::import::stage_text(Stage::cancelled), "Cancelled");
    EXPECT_STREQ(qel::import::stage_text(static_cast<Stage>(11)), "");
    EXPECT_STREQ(qel::import::stage_text(static_cast<Stage>(-1)), "");
}

TEST(ManifestHelpers, PathTextRoundTripsUtf8) {
    const std::string text = "/data/Tolvane \xC3\x84shkeep/tolvank.zip";
    EXPECT_EQ(qel::import::path_text(qel::import::text_path(text)), text);
}

TEST(ManifestHelpers, DefaultDataFolderFirstMatchWins) {
    using Env = qel::import::DataFolderEnvironment;
    Env env;
    env.current = "/work";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/work/TolvaneAK-data"));
    env.user_data = "/home/p/.local/share/TolvaneAK";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/home/p/.local/share/TolvaneAK/data"));
    env.quillfen_data = "/launcher";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/launcher/game"));
    env.qel_data_root = "/root";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/root/game"));
    env.qel_data_dir = "";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/root/game"));
    env.qel_data_dir = "/explicit";
    EXPECT_EQ(qel::import::default_data_folder(env), fs::path("/explicit"));
}

TEST(ManifestHelpers, DiskKind) {
    ScratchDir dir;
    const qel::ReleaseFacts facts = small_facts();
    write_sparse(dir.file("raw.img"), facts.raw_disk_size);
    write_sparse(dir.file("short.img"), facts.raw_disk_size - 1);
    write_sparse(dir.file("disk.chd"), 100, {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'});
    write_sparse(dir.file("tiny.chd"), 7, {'M', 'C', 'o', 'm', 'p', 'r', 'H'});
    EXPECT_EQ(qel::import::disk_kind(dir.file("raw.img"), facts), "raw");
    EXPECT_EQ(qel::import::disk_kind(dir.file("short.img"), facts), "");
    EXPECT_EQ(qel::import::disk_kind(dir.file("disk.chd"), facts), "CHD");
    EXPECT_EQ(qel::import::disk_kind(dir.file("tiny.chd"), facts), "");
    EXPECT_EQ(qel::import::disk_kind(dir.file("missing"), facts), "");
    EXPECT_EQ(qel::import::disk_kind(dir.path(), facts), "");
}

}  // namespace
