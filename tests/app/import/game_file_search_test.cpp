// The search for the game files: the candidate folders of each system in
// their order, and the walk over scratch trees laid out per case (which file
// wins in a folder, which folder wins, what does not count, and folders that
// cannot be read); the import screen's own search from the working folder.
#include "runtime/app/import/game_file_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "runtime/app/import/import_screen.h"
#include "runtime/import/importer/manifest.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Turns paths into strings for comparison. generic_string() writes forward slashes on each system,
// so one set of expected texts serves everywhere.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.generic_string());
    return out;
}

// Creates missing parent folders first, so a name such as "a/tolvank.zip/x" leaves a folder called
// tolvank.zip, which one case below relies on.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(GameFileFolders, EachSystemSearchesItsFoldersInOrderAndLeavesOutMissingPlaces) {
    SearchPlaces places;
    places.current = "/work/cur";
    places.program = "/opt/qel";
    places.user_home = "/home/ann";
    const std::vector<std::string> user = {"/home/ann/Downloads", "/home/ann/Documents", "/home/ann/Desktop",
                                           "/home/ann/roms", "/home/ann/Documents/roms"};
    // The working folder comes first, then the program's folder, each followed by its roms
    // subfolder; the user's folders come after both.
    std::vector<std::string> unix_like = {"/work/cur", "/work/cur/roms", "/opt/qel", "/opt/qel/roms"};
    unix_like.insert(unix_like.end(), user.begin(), user.end());
    EXPECT_EQ(texts(game_file_folders(places, SearchSystem::unix_like)), unix_like);
    // Windows searches the same list and then the fixed drive folders, so those can only win when
    // nothing earlier holds the file.
    std::vector<std::string> windows = unix_like;
    windows.insert(windows.end(), {"C:/roms", "D:/roms", "C:/Games/roms", "D:/Games/roms"});
    EXPECT_EQ(texts(game_file_folders(places, SearchSystem::windows)), windows);

    // Places left empty add no entries, not even a bare "roms"; setting only the program's folder
    // yields just its two.
    SearchPlaces none;
    EXPECT_TRUE(game_file_folders(none, SearchSystem::unix_like).empty());
    none.program = "/opt/qel";
    EXPECT_EQ(texts(game_file_folders(none, SearchSystem::unix_like)),
              (std::vector<std::string>{"/opt/qel", "/opt/qel/roms"}));
}

TEST(GameFileSearch, FindsTheFirstFileOfEachKindInFolderOrder) {
    // An empty rom_set or disk means that nothing of that kind may be found.
    struct Case {
        const char* what;
        std::vector<const char*> files;  // relative to the scratch root; folders a/, b/ and c/ are searched
        const char* rom_set;
        const char* disk;
    };
    // Taken together, the disk cases fix the order inside one folder: tolvank/tolvank.chd,
    // tolvank.chd, tolvank.img, then tolvank/tolvank.img. Folder order outranks file kind, and the
    // ROM set and the disk are looked for independently, so they may come from different folders.
    const std::vector<Case> cases = {
        {"nothing anywhere", {}, "", ""},
        {"both in one folder", {"b/tolvank.zip", "b/tolvank.chd"}, "b/tolvank.zip", "b/tolvank.chd"},
        {"each from its own folder", {"a/tolvank.zip", "c/tolvank/tolvank.chd"}, "a/tolvank.zip",
         "c/tolvank/tolvank.chd"},
        {"the first folder wins", {"b/tolvank.zip", "c/tolvank.zip", "c/tolvank.img", "b/tolvank.img"},
         "b/tolvank.zip", "b/tolvank.img"},
        {"a CHD beats a raw image beside it", {"a/tolvank.img", "a/tolvank.chd"}, "", "a/tolvank.chd"},
        {"the subfolder's CHD beats the one beside it", {"a/tolvank.chd", "a/tolvank/tolvank.chd"}, "",
         "a/tolvank/tolvank.chd"},
        {"a raw image beside beats the subfolder's", {"a/tolvank/tolvank.img", "a/tolvank.img"}, "", "a/tolvank.img"},
        {"the subfolder's raw image is the last choice", {"a/tolvank/tolvank.img"}, "", "a/tolvank/tolvank.img"},
        {"folders of those names do not count", {"a/tolvank.zip/x", "a/tolvank.chd/x", "b/tolvank.zip"},
         "b/tolvank.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case keeps files of an earlier case from being found by a later one.
        test::ScratchDir dir("search");
        for (const char* f : c.files) touch(dir.path() / f);
        // All three folders are passed even when a case creates none of them, so missing folders
        // are covered as well.
        const FoundGameFiles found = find_game_files({dir.path() / "a", dir.path() / "b", dir.path() / "c"});
        // The first character tells whether a file is expected. Without this test an empty name
        // would be joined to the scratch root and the expected text would be that root instead of
        // "".
        EXPECT_EQ(found.rom_set, *c.rom_set ? import::path_text(dir.path() / c.rom_set) : "");
        EXPECT_EQ(found.disk, *c.disk ? import::path_text(dir.path() / c.disk) : "");
    }
}

TEST(GameFileSearch, AFolderThatCannotBeReadIsSkipped) {
    test::ScratchDir dir("search");
    // A link that leads round in a circle cannot be entered by anybody.
    fs::create_directory_symlink(dir.path() / "loop", dir.path() / "loop");
    touch(dir.path() / "b/tolvank.zip");
    touch(dir.path() / "b/tolvank.img");
    // The unreadable and missing folders stand before b, so the files in b are found only if the
    // search carries on past them.
    std::vector<fs::path> folders = {dir.path() / "loop", dir.path() / "missing", dir.path() / "b"};
    // Root ignores permission bits, so the shut folder would be readable and its ROM set would
    // win; the case is left out then.
    if (::geteuid() != 0) {
        // Without the right to look inside, a folder is passed over too.
        touch(dir.path() / "shut/tolvank.zip");
        fs::permissions(dir.path() / "shut", fs::perms::none);
        folders.insert(folders.begin(), dir.path() / "shut");
    }
    const FoundGameFiles found = find_game_files(folders);
    EXPECT_EQ(found.rom_set, import::path_text(dir.path() / "b/tolvank.zip"));
    EXPECT_EQ(found.disk, import::path_text(dir.path() / "b/tolvank.img"));
    // Gives the owner's rights back so that the folder can be entered and deleted again. The
    // checks above are EXPECTs, so this runs even when one fails.
    if (::geteuid() != 0) fs::permissions(dir.path() / "shut", fs::perms::owner_all);
}

TEST(GameFileSearch, TheImportScreenSearchesFromTheWorkingFolderAndSaysWhatItFound) {
    test::ScratchDir dir("search");
    touch(dir.path() / "roms/tolvank.zip");
    touch(dir.path() / "tolvank/tolvank.chd");
    // The working folder belongs to the whole process, so it is saved here and put back before
    // later tests run.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // Capturing starts before the screen is built, because its constructor already searches and
    // prints the line compared below.
    testing::internal::CaptureStdout();
    {
        ImportScreen s(ImportScreen::Mode::FirstRun, dir.path() / "data", nullptr, {}, ImportScreenSwitches{});
        // The working folder itself holds no ROM set, so this one comes from the next entry, its
        // roms subfolder, while the disk comes from the tolvank subfolder of the first.
        EXPECT_EQ(s.zip_path(), import::path_text(dir.path() / "roms/tolvank.zip"));
        EXPECT_EQ(s.disk_path(), import::path_text(dir.path() / "tolvank/tolvank.chd"));
        EXPECT_EQ(s.disk_note(), "Not a CHD or raw hard disk image") << "a stand-in file, found by its name";
    }
    const std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(before);
    EXPECT_EQ(out, "Setup: found " + import::path_text(dir.path() / "roms/tolvank.zip") + " and " +
                       import::path_text(dir.path() / "tolvank/tolvank.chd") + "\n");

    // With the search switched off nothing is looked for.
    ImportScreenSwitches off;
    off.no_autodetect = true;
    // Back in the folder that still holds both files, so an empty path shows that the switch
    // worked and not that there was nothing to find.
    fs::current_path(dir.path());
    ImportScreen quiet(ImportScreen::Mode::FirstRun, dir.path() / "data", nullptr, {}, off);
    fs::current_path(before);
    EXPECT_TRUE(quiet.zip_path().empty());
}

}  // namespace
}  // namespace qel
