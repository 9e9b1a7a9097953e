// The files the program finds and reads on its own (the disk-identity
// caches, achievements.ini, the option-preview manifest, a texture pack's
// code-character table, a look preset, multiplayer.ini, the online
// configuration, an attract demo and a settings profile): a FIFO, a link to
// /dev/zero, a 3 GiB sparse file or a folder in a file's place is refused
// with a message that names it, nothing of it is read or changed, and no
// reader waits on the FIFO. Regression: most of them opened and read
// whatever they found, so a FIFO hung the start and a sparse file was read
// whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/disk/disk_identity.h"
#include "runtime/gpu/post/preset_watch.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/net/online/eos_multiplayer.h"
#include "runtime/profile/achievement_state.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/session/attract/attract_demo_spec.h"
#include "runtime/settings/presets/profile_store.h"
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
                         s.save_file();  // kept as it is: never written over
                     });
                     o.refused = s.refused && s.dirty;
                     return o;
                 }});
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
    return r;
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
            if (reader.says) {
                EXPECT_NE(outcome.said.find(path.string()), std::string::npos) << "named: " << outcome.said;
            }
            EXPECT_TRUE(test::still_hostile(path, kind)) << "left as it was";
            EXPECT_LT(test::bytes_read_so_far() - read_before, std::uint64_t(4) << 20) << "nothing of it read";
        }
}

}  // namespace
}  // namespace qel
