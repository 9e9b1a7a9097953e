// The files the program finds and reads on its own in its data, cache and
// save folders (the disk-identity caches, achievements.ini, the fast boot's
// last-realm record and pending mark, an attract demo's failure marker, the
// option-preview manifest, progress files, task files and pictures, a
// texture pack's code-character table, a look preset, multiplayer.ini, the
// online configuration, an attract demo, a settings profile): a FIFO, a link
// to /dev/zero, a 3 GiB sparse file or a folder in a file's place is refused
// with a message that names it, nothing of it is read or changed, and no
// reader waits on the FIFO; a dangling link reads as missing and nothing is
// written through it. Regression: most of them opened and read whatever
// they found, so a FIFO hung the start (flyover-boot.last) or the fast boot
// (the pending mark), and a link to /dev/zero grew a key without end.
//
// Which sources may still open a plain stream is a table below, made from
// the code by a scan of the sources: a new plain-stream reader fails the
// scan until it reads through the bounded reader (and gets its row here)
// or is shown to read no file of those folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/app/option_previews.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/gpu/post/preset_watch.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/net/online/eos_multiplayer.h"
#include "runtime/profile/achievement_state.h"
#include "runtime/scene_source/previews/preview_child.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/scene_source/previews/preview_run.h"
#include "runtime/session/attract/attract_demo_spec.h"
#include "runtime/session/attract/demo_preparation.h"
#include "runtime/session/fast_boot/background_preparers.h"
#include "runtime/session/fast_boot/boot_preparation.h"
#include "runtime/settings/presets/profile_store.h"
#include "tests/app/preview_job_waits.h"
#include "tests/net/online/online_world.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool refused = false;
    std::string said;  // what the reader wrote to standard error, or its error text
};

struct Reader {
    const char* name;
    // Where the reader looks, below the scratch folder.
    std::function<fs::path(const fs::path& dir)> where;
    std::function<Outcome(const fs::path& dir)> read;
    bool says = true;  // a preset's watch list lists what it cannot read, silently
    // It moves what it cannot read aside (to its name + ".damaged-<time>")
    // and saves its own file in its place.
    bool moves_aside = false;
    std::uint64_t reads_at_most = (std::uint64_t(4) << 20) - 1;
};

std::string captured(const std::function<void()>& call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
}

std::vector<Reader> readers() {
    std::vector<Reader> r;
    for (const char* cache : {disk_identity::kCrcCacheFile, disk_identity::kIdentityCacheFile})
        r.push_back({cache, [cache](const fs::path& dir) { return dir / "cache" / "TolvaneAK" / cache; },
                     [cache](const fs::path& dir) {
                         const test::ScopedEnv env("XDG_CACHE_HOME", (dir / "cache").c_str());
                         Outcome o;
                         o.said = captured([&] { o.refused = !disk_identity::read_cached(cache, "key"); });
                         return o;
                     }});
    r.push_back({"achievements.ini", [](const fs::path& dir) { return dir / "achievements.ini"; },
                 [](const fs::path& dir) {
                     achievements::Tracker::State s;
                     s.clocks = {[] { return std::int64_t{0}; }, [] { return std::int64_t{1700000000}; }};
                     s.path = (dir / "achievements.ini").string();
                     Outcome o;
                     o.said = captured([&] {
                         s.load_file();
                         s.kills = 5;
                         s.dirty = true;
                         s.save_file();  // moved aside whole, then saved
                     });
                     // Nothing of it taken; this run's total saved.
                     o.refused = s.kills == 5 && !s.dirty;
                     return o;
                 },
                 true, true, (std::uint64_t(4) << 20) + (1u << 16)});
    r.push_back({"manifest.txt", [](const fs::path& dir) { return dir / "previews" / "manifest.txt"; },
                 [](const fs::path& dir) {
                     previews::Manifest m;
                     Outcome o;
                     o.said = captured([&] { o.refused = !previews::load_manifest((dir / "previews").string(), m); });
                     return o;
                 }});
    r.push_back({"codechars.txt", [](const fs::path& dir) { return dir / "pack" / "codechars.txt"; },
                 [](const fs::path& dir) {
                     Outcome o;
                     o.said = captured([&] { o.refused = code_char_art::read_table(dir / "pack").empty(); });
                     return o;
                 }});
    r.push_back({"look preset", [](const fs::path& dir) { return dir / "look.slangp"; },
                 [](const fs::path& dir) {
                     Outcome o;
                     // Listed at most (its size and time are watched), never read.
                     o.refused = post::watch_list((dir / "look.slangp").string()).size() <= 1;
                     return o;
                 },
                 false});
    r.push_back({"multiplayer.ini", [](const fs::path& dir) { return dir / "data" / "multiplayer.ini"; },
                 [](const fs::path& dir) {
                     const test::ScopedEnv env("QEL_DATA_ROOT", (dir / "data").c_str());
                     Outcome o;
                     o.said = captured([&] {
                         MultiplayerScreen screen([] { return MultiplayerScreenSnapshot{}; },
                                                  [](const MultiplayerScreenAction&) {});
                         o.refused = screen.recent_addresses.empty() && screen.saved_name.empty();
                     });
                     return o;
                 }});
    r.push_back({"online configuration", [](const fs::path& dir) { return dir / "eos.ini"; },
                 [](const fs::path& dir) {
                     net::test::OnlineWorld world;
                     net::EosMultiplayer eos(world.sdk);
                     Outcome o;
                     o.refused = !eos.open((dir / "eos.ini").string(), "Ada", "b", o.said);
                     return o;
                 }});
    r.push_back({"attract demo", [](const fs::path& dir) { return dir / "castle.demo"; },
                 [](const fs::path& dir) {
                     AttractDemoSpec spec;
                     Outcome o;
                     o.said = captured([&] { o.refused = !attract_demo_spec_read(dir / "castle.demo", spec); });
                     return o;
                 }});
    r.push_back({"settings profile", [](const fs::path& dir) { return dir / "qel_profile.night.ini"; },
                 [](const fs::path& dir) {
                     const ProfileStore store((dir / "qel_settings.ini").string());
                     Outcome o;
                     try {
                         store.load("Night");
                     } catch (const std::exception& e) {
                         o.refused = true;
                         o.said = e.what();
                     }
                     return o;
                 }});
    r.push_back({"flyover-boot.last", [](const fs::path& dir) { return dir / "saves" / "flyover-boot.last"; },
                 [](const fs::path& dir) {
                     Outcome o;
                     o.said = captured([&] { o.refused = last_flyover_realm(dir / "saves" / "flyover-boot.last") == -1; });
                     return o;
                 }});
    r.push_back({"castle-boot.cache.pending",
                 [](const fs::path& dir) { return castle_pending_path(dir / "saves" / "castle-boot.cache"); },
                 [](const fs::path& dir) {
                     Outcome o;
                     o.said = captured([&] {
                         o.refused = !castle_pending_active(dir / "saves" / "castle-boot.cache", "key", "/bin/sh");
                     });
                     return o;
                 }});
    r.push_back({"castle-boot.cache and flyover-boot.done",
                 [](const fs::path& dir) { return dir / "saves" / "castle-boot.cache"; },
                 [](const fs::path& dir) {
                     CastleBootCache cache;
                     cache.path = dir / "saves" / "castle-boot.cache";
                     cache.key.assign(CastleBootCache::kKeyBytes, 'k');
                     Outcome o;
                     // The done record holds a key as the cache does; both
                     // read the same way and are tried at the same path.
                     o.refused = cache.load().empty() && cache.stored_key() != cache.key &&
                                 !cache_key_matches(cache.path, cache);
                     return o;
                 },
                 false});
    r.push_back({"attract demo failure marker",
                 [](const fs::path& dir) { return dir / "attract_demos" / "castle.cache.failed"; },
                 [](const fs::path& dir) {
                     CastleBootCache cache;
                     cache.path = dir / "attract_demos" / "castle.cache";
                     cache.key = "key";
                     Outcome o;
                     o.said = captured([&] { o.refused = !attract_demo_failed_before(cache); });
                     return o;
                 }});
    r.push_back({"option-preview progress file (the child's)",
                 [](const fs::path& dir) { return dir / "work" / "progress_ice.txt"; },
                 [](const fs::path& dir) {
                     Outcome o;
                     o.said = captured(
                         [&] { gpu::preview_capture::append_progress((dir / "work" / "progress_ice.txt").string(), "done"); });
                     o.refused = true;  // what is there stays: checked below
                     return o;
                 }});
    r.push_back({"option-preview child log",
                 [](const fs::path& dir) { return dir / "option_previews" / "work" / "child_ice.log"; },
                 [](const fs::path& dir) {
                     previews::reset_job_for_test();
                     int runs = 0;
                     // The child writes nothing and fails: the job reads its
                     // log for the reason.
                     previews::set_child_runner_for_test([&runs](const previews::ChildRun&) {
                         ++runs;
                         return 1;
                     });
                     previews::JobConfig config;
                     config.program = "/opt/qel/qel_port";
                     config.settings_path = (dir / "qel_settings.ini").string();
                     config.build = "test build";
                     Outcome o;
                     o.said = captured([&] {
                         std::string reason;
                         if (previews::start_job(config, reason))
                             o.refused = previews::wait_for_job_end(600).state == previews::Failed && runs == 1;
                     });
                     previews::reset_job_for_test();
                     previews::set_child_runner_for_test({});
                     return o;
                 }});
    r.push_back({"option-preview task file", [](const fs::path& dir) { return dir / "work" / "ice.tasks"; },
                 [](const fs::path& dir) {
                     std::string text, error;
                     const bool ok = gpu::preview_capture::read_task_file((dir / "work" / "ice.tasks").string(), text, error);
                     Outcome o;
                     o.refused = !ok || text.empty();
                     o.said = error;
                     return o;
                 },
                 false});
    r.push_back({"option-preview picture", [](const fs::path& dir) { return dir / "option_previews" / "shot.png"; },
                 [](const fs::path& dir) {
                     previews::Image picture;
                     Outcome o;
                     o.refused = !previews::read_png((dir / "option_previews" / "shot.png").string(), picture);
                     return o;
                 },
                 false});
    r.push_back({"picture (hero portrait, preview)", [](const fs::path& dir) { return dir / "heroes" / "Ada.png"; },
                 [](const fs::path& dir) {
                     previews::Image picture;
                     Outcome o;
                     o.refused = !previews::decode_png((dir / "heroes" / "Ada.png").string(), picture, o.said);
                     return o;
                 }});
    return r;
}

// The hostile entry of `kind` made at `path` is still there whole, at the
// path or, for a reader that moves it aside, at a ".damaged-" name beside it.
bool kept_whole(const fs::path& path, test::Hostile kind, bool moved_aside) {
    if (kind == test::Hostile::dangling_link) return test::nothing_written_through(path);
    if (!moved_aside) return test::still_hostile(path, kind);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(path.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(path.filename().string() + ".damaged-", 0) != 0) continue;
        // The entry itself, renamed: compare it with one made at that name.
        struct stat was {};
        if (::lstat(e.path().c_str(), &was) != 0) return false;
        switch (kind) {
        case test::Hostile::fifo: return S_ISFIFO(was.st_mode);
        case test::Hostile::dev_zero_link: return fs::read_symlink(e.path()) == "/dev/zero";
        case test::Hostile::sparse_3gib: return S_ISREG(was.st_mode) && std::uint64_t(was.st_size) == test::kSparseBytes;
        case test::Hostile::folder: return fs::is_directory(e.path() / "inside");
        case test::Hostile::dangling_link: return false;
        }
    }
    return false;
}

// The sources that may open a plain stream (std::ifstream, std::fstream or
// fopen for reading), each with how many it holds and why none of them
// reads a found file of the data, cache or save folders unbounded. Every
// other reader of those folders goes through the bounded reader.
struct PlainStreams {
    const char* source;
    int streams;
    const char* why;
};
constexpr PlainStreams kPlainStreams[] = {
    {"runtime/app/saves/save_backups.cpp", 1,
     "compares the save files with a backup, only regular files (not followed), in pieces"},
    {"runtime/audio/design/clips/audio_decode.cpp", 1, "a clip's first 64 bytes, after a regular-file check"},
    {"runtime/audio/design/sound_engine.cpp", 1, "a sound map's first 8 bytes, after a regular-file check"},
    {"runtime/audio/design/sound_pack.cpp", 3, "a sound pack found as a regular file, read by its own sizes"},
    {"runtime/autoplay/bot.cpp", 1, "the auto-player's script, named by a diagnostic variable"},
    {"runtime/disk/fsys_disk.h", 1, "the game disk, checked to be a regular file, read by sectors"},
    {"runtime/gpu/movies/movie_pack.h", 1, "a movie pack, checked to be a regular file, read by its index"},
    {"runtime/gpu/presenter/presenter_capture.cpp", 1, "a frame dump named on the command line"},
    {"runtime/import/chd/chd_image.cpp", 2, "a CHD disk, checked to be a regular file, read by hunks"},
    {"runtime/import/importer/game_import.cpp", 1, "the disk image the player imports"},
    {"runtime/platform/process/process_threads.cpp", 1, "/proc"},
    {"runtime/renderer/props/prop_pack.cpp", 3, "a prop pack, checked to be a regular file, read within its size"},
    {"runtime/scene/recorder/stream_reader.cpp", 1, "a recorded stream named on the command line"},
    {"runtime/scene_source/content/prep_workers.cpp", 1, "/proc"},
    {"runtime/session/board_reset.cpp", 1, "the CMOS image's 32768 bytes, after a regular-file check"},
    {"runtime/session/fast_boot/background_preparers.cpp", 1, "/proc/self/cmdline"},
};

// Plain-stream opens of each source under runtime/, counted.
std::map<std::string, int> plain_streams_in_sources() {
    const std::regex stream(R"(std::(i?fstream|basic_i?fstream)\b|\bfopen\s*\([^;]*"r)");
    std::map<std::string, int> found;
    const fs::path root = QEL_SOURCE_ROOT;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "runtime")) {
        const std::string extension = e.path().extension().string();
        if (!e.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), stream), std::sregex_iterator());
        if (n != 0) found[fs::relative(e.path(), root).string()] = int(n);
    }
    return found;
}

TEST(FoundFiles, OnlyTheListedSourcesOpenPlainStreams) {
    std::map<std::string, int> expected;
    for (const PlainStreams& p : kPlainStreams) expected[p.source] = p.streams;
    const std::map<std::string, int> found = plain_streams_in_sources();
    ASSERT_FALSE(found.empty()) << "the scan found the sources under " << QEL_SOURCE_ROOT;
    for (const auto& [source, n] : found) {
        const auto listed = expected.find(source);
        EXPECT_TRUE(listed != expected.end() && listed->second == n)
            << source << " opens " << n << " plain stream(s): read a file of the data, cache or save folders "
            << "with read_bounded_file / read_found_text and give it a row in readers(), or list it here with why";
    }
    for (const auto& [source, n] : expected)
        EXPECT_EQ(found.count(source), 1u) << source << " is listed but opens no plain stream any more";
}

TEST(FoundFiles, WhatIsNoFileOfItsOwnIsRefusedUnreadAndUnchanged) {
    for (const Reader& reader : readers())
        for (const test::Hostile kind : test::kHostileKinds) {
            SCOPED_TRACE(std::string(reader.name) + " is " + test::hostile_name(kind));
            test::ScratchDir dir;
            const fs::path path = reader.where(dir.path());
            fs::create_directories(path.parent_path());
            test::make_hostile(path, kind);
            const std::uint64_t read_before = test::bytes_read_so_far();
            Outcome outcome;
            {
                // A reader that opened the FIFO gets its end rather than
                // hanging the test; the outcome tells the rest.
                std::unique_ptr<test::FifoWatch> watch;
                if (kind == test::Hostile::fifo) watch = std::make_unique<test::FifoWatch>(path);
                outcome = reader.read(dir.path());
            }
            EXPECT_TRUE(outcome.refused) << outcome.said;
            // A link to nothing is as missing: nothing to say of it.
            if (reader.says && kind != test::Hostile::dangling_link) {
                EXPECT_NE(outcome.said.find(path.string()), std::string::npos) << "named: " << outcome.said;
            }
            EXPECT_TRUE(kept_whole(path, kind, reader.moves_aside)) << "left as it was";
            EXPECT_LE(test::bytes_read_so_far() - read_before, reader.reads_at_most) << "nothing of it read";
        }
}

}  // namespace
}  // namespace qel
