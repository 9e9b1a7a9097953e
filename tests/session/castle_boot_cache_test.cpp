// Fast-boot checkpoint cache: the setup key, round trips and restores of real
// machine checkpoints, the refusal of damaged, foreign and truncated files,
// staging folders (live, abandoned, exhausted) and atomic saves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/board/hardware.h"
#include "runtime/import/digest.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/session/fast_boot/castle_boot_cache.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "tests/support/checkpoint_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::failure_of;

// Exercises the checkpoint cache on real files in a scratch folder: configure derives a key from
// the setup, save writes key, digest and payload through a staging folder, and load or restore
// checks them again. The helpers read and write raw bytes, so a test can damage a file behind the
// cache's back. File moves go through a replaceable hook that the fixture points at
// recording_rename, which logs them and can make chosen ones fail. That hook and its two variables
// are global, so SetUp prepares them for each test and TearDown puts the default hooks back.
Bytes file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Existing content is truncated, so a shorter replacement leaves no tail of the old file.
void put_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowercase hex, 64 characters. The tests use it to work out the expected key and digest
// themselves.
std::string sha(const std::string& s) { return sha256_fast::hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
std::string sha(const Bytes& b) { return sha256_fast::hex(b.data(), b.size()); }

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a fixed list. Staging folders appear here too, which is how leftovers are noticed.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A stand-in for another process that is saving right now: it created a
// staging folder and holds its lock.
class LiveWriter {
public:
    // A flock belongs to the open file description, so a second open of the folder conflicts with
    // this lock even inside one process. That lets a test play both writers. An existing folder is
    // accepted, because create_directory does not fail on one.
    explicit LiveWriter(const fs::path& stage) {
        fs::create_directory(stage);
        fd_ = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor drops the lock but leaves the folder, which then looks like one
    // abandoned by a crashed writer.
    ~LiveWriter() { ::close(fd_); }

private:
    int fd_ = -1;
};

// Renames that fail for targets ending in a chosen text, to break a save midway.
std::vector<std::string> g_moves;
// While this is empty no move is made to fail.
std::string g_fail_moves_to;
// The hook is a plain function pointer and cannot capture anything, hence the global state. A move
// is logged before the failure check, so failed attempts are in the list as well.
int recording_rename(const char* from, const char* to) {
    g_moves.push_back(std::string(from) + " -> " + to);
    const std::string target(to);
    // The length test comes first because the subtraction below is unsigned and would wrap for a
    // target shorter than the suffix. "/castle-boot.cache" matches the final target but not a path
    // inside "castle-boot.cache.stage-0".
    if (!g_fail_moves_to.empty() && target.size() >= g_fail_moves_to.size() &&
        target.compare(target.size() - g_fail_moves_to.size(), std::string::npos, g_fail_moves_to) == 0) {
        errno = EIO;
        return -1;
    }
    return std::rename(from, to);
}

class CastleBootCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("qel_boot_cache_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(root);
        fs::create_directories(root / "save");
        save = root / "save";
        // configure reads the size and write time of these inputs, so they have to exist before it
        // is called.
        for (const char* name : {"program", "disk.img", "roms.zip"}) put_file(root / name, Bytes(10, 'x'));
        configure(cache);
        g_moves.clear();
        g_fail_moves_to.clear();
        durable_file_hooks().rename_file = &recording_rename;
    }
    void TearDown() override {
        reset_durable_file_hooks();
        fs::remove_all(root);
    }

    void configure(CastleBootCache& c, const std::string& text = "quality=high") {
        c.configure(save, root / "program", root / "disk.img", root / "roms.zip", text);
    }
    // The staging name the cache tries for number n, next to the cache file; the tests occupy 0 to
    // 31.
    std::string stage(int n) const { return cache.path.string() + ".stage-" + std::to_string(n); }

    fs::path root, save;
    CastleBootCache cache;
};

TEST_F(CastleBootCacheTest, KeyFollowsTheSetup) {
    EXPECT_EQ(cache.path, save / "castle-boot.cache");
    ASSERT_EQ(cache.key.size(), 64u);
    EXPECT_EQ(cache.key.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The exact text behind the key, with both save files missing.
    std::string text = "quality=high";
    // Each input adds its size and write time, giving
    // "quality=high|10:<time>|10:<time>|10:<time>". The two bars added below stand for the missing
    // save files, whose fields are empty.
    for (const char* name : {"program", "disk.img", "roms.zip"})
        text += "|10:" + std::to_string(fs::last_write_time(root / name).time_since_epoch().count());
    EXPECT_EQ(cache.key, sha(text + "||"));

    Bytes tk(32768);
    // The pattern leaves none of the masked bytes at zero (0x7FF1 holds 0x97, for example), so a
    // key computed without the masking would differ.
    for (size_t i = 0; i < tk.size(); ++i) tk[i] = static_cast<uint8_t>(i * 7);
    put_file(save / "timekeeper.bin", tk);
    put_file(save / "disk.qelovl", Bytes{1, 2, 3});
    CastleBootCache with_saves;
    configure(with_saves);
    Bytes masked = tk;
    // Nine bytes are zeroed before hashing: 0x7FF1 and the last eight, 0x7FF8 to 0x7FFF. They hold
    // the clock, and without the mask a running clock would change the key and make a good cache
    // useless.
    masked[0x7FF1] = 0;
    std::fill(masked.begin() + 0x7FF8, masked.end(), 0);
    EXPECT_EQ(with_saves.key, sha(text + "|" + sha(masked) + "|" + sha(Bytes{1, 2, 3})));

    auto key_with_timekeeper = [&](const Bytes& bytes) {
        put_file(save / "timekeeper.bin", bytes);
        CastleBootCache c;
        configure(c);
        return c.key;
    };
    for (size_t clock_byte : {0x7FF1, 0x7FF8, 0x7FFC, 0x7FFF}) {
        Bytes changed = tk;
        changed[clock_byte] ^= 0xFF;
        EXPECT_EQ(key_with_timekeeper(changed), with_saves.key) << "clock byte " << clock_byte;
    }
    // 0x7FF0, 0x7FF2 and 0x7FF7 sit right beside the masked bytes, so a mask one byte too wide is
    // caught.
    for (size_t other_byte : {0x0, 0x1234, 0x7FF0, 0x7FF2, 0x7FF7}) {
        Bytes changed = tk;
        changed[other_byte] ^= 0xFF;
        EXPECT_NE(key_with_timekeeper(changed), with_saves.key) << "byte " << other_byte;
    }
    // At 32769 bytes the masking no longer applies, and a change at 0x7FF1 does alter the key.
    Bytes longer = tk;
    longer.push_back(0);
    const std::string longer_key = key_with_timekeeper(longer);
    longer[0x7FF1] ^= 0xFF;
    EXPECT_NE(key_with_timekeeper(longer), longer_key) << "another length is hashed unchanged";
    // Puts the original content back so that the comparisons below differ from with_saves in one
    // input only.
    put_file(save / "timekeeper.bin", tk);

    CastleBootCache other;
    configure(other, "quality=low");
    EXPECT_NE(other.key, with_saves.key);
    put_file(root / "roms.zip", Bytes(11, 'x'));
    // This goes back to the default "quality=high", so the changed archive is the only difference
    // left.
    configure(other);
    EXPECT_NE(other.key, with_saves.key) << "an input file's size is in the key";

    // A missing input file is an error, whereas a missing save file only leaves its field empty.
    fs::remove(root / "disk.img");
    EXPECT_THROW(configure(other), fs::filesystem_error);
}

class CachedMachine : public CastleBootCacheTest {
protected:
    void SetUp() override {
        CastleBootCacheTest::SetUp();
        // The call takes no machine: it resets state that lives outside the Machine object, so an
        // earlier test cannot leak into the checkpoint taken below.
        qel_hardware_reset();
        test::vary_machine(m, 5);
        checkpoint = m.save_network_state();
    }
    Machine m{8 << 20};
    Bytes checkpoint;
};

TEST_F(CachedMachine, SaveLoadAndRestoreRoundTrip) {
    cache.save(checkpoint);
    const Bytes file = file_bytes(cache.path);
    // The file is a 64-character key, a 64-character digest of the payload and then the payload
    // itself, 128 bytes of header in all.
    ASSERT_EQ(file.size(), 128 + checkpoint.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 64), cache.key);
    EXPECT_EQ(std::string(file.begin() + 64, file.begin() + 128), sha(checkpoint));
    EXPECT_EQ(cache.stored_key(), cache.key);
    EXPECT_EQ(cache.load(), checkpoint);
    EXPECT_EQ(entries(save), std::vector<std::string>{"castle-boot.cache"}) << "no staging left behind";

    Machine other(8 << 20);
    // A different variation from the fixture's 5, so the equality below has to come from the
    // restore.
    test::vary_machine(other, 9);
    EXPECT_TRUE(cache.restore(other, CachedCheckpoint::plain).empty());
    EXPECT_EQ(other.save_network_state(), checkpoint);

    // A fly-over cache holds the compressed form; an attract demo's puts an
    // 8-byte base cycle in front of it.
    CastleBootCache flyover = cache;
    flyover.path = save / "flyover-boot-3.cache";
    flyover.save(net::compress_checkpoint(checkpoint));
    EXPECT_LT(fs::file_size(flyover.path), checkpoint.size() / 10);
    Machine third(8 << 20);
    flyover.restore(third, CachedCheckpoint::compressed);
    EXPECT_EQ(third.save_network_state(), checkpoint);

    CastleBootCache demo = cache;
    demo.path = save / "demo.cache";
    Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes packed = net::compress_checkpoint(checkpoint);
    payload.insert(payload.end(), packed.begin(), packed.end());
    demo.save(payload);
    Machine fourth(8 << 20);
    // The last argument is the number of payload bytes in front of the checkpoint. restore hands
    // those bytes back and unpacks the rest; the plain restore above used no such header and
    // returned nothing.
    EXPECT_EQ(demo.restore(fourth, CachedCheckpoint::compressed, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fourth.save_network_state(), checkpoint);

    // The record of a prepared cache holds its key.
    put_file(save / "flyover-boot.done", Bytes(cache.key.begin(), cache.key.end()));
    EXPECT_TRUE(cache_key_matches(save / "flyover-boot.done", cache));
    CastleBootCache unkeyed = cache;
    // An empty key matches no record, so a cache that was never configured cannot pass as
    // prepared.
    unkeyed.key.clear();
    EXPECT_FALSE(cache_key_matches(save / "flyover-boot.done", unkeyed));
    // 63 of the 64 characters: a matching prefix is not enough.
    put_file(save / "flyover-boot.done", Bytes(cache.key.begin(), cache.key.begin() + 63));
    EXPECT_FALSE(cache_key_matches(save / "flyover-boot.done", cache));
    EXPECT_FALSE(cache_key_matches(save / "missing.done", cache));
}

TEST_F(CachedMachine, BadFilesAreRefusedAndTheMachineKept) {
    cache.save(checkpoint);
    const Bytes good = file_bytes(cache.path);
    const Bytes before = m.save_network_state();
    struct Case {
        const char* name;
        // The edit receives its own copy of the good file, so damage does not carry over from one
        // case to the next.
        std::function<Bytes(Bytes)> edit;
        const char* says;
    };
    // Offsets 0 to 63 are the key, 64 to 127 the digest, and the payload follows. So 63 hits the
    // key, 100 the digest and the middle of the file the payload. Each message names the check
    // that refused the file: a cut at 64 bytes leaves a whole key but no digest, and a cut at 128
    // leaves both but no payload.
    const Case cases[] = {
        {"empty file", [](Bytes) { return Bytes{}; }, "too short to hold a key"},
        {"63 bytes", [](Bytes f) { return Bytes(f.begin(), f.begin() + 63); }, "too short to hold a key"},
        {"key only", [](Bytes f) { return Bytes(f.begin(), f.begin() + 64); }, "too short to hold its digest"},
        {"header only (128 bytes)", [](Bytes f) { return Bytes(f.begin(), f.begin() + 128); }, "holds no checkpoint"},
        {"key changed in its last character", [](Bytes f) { f[63] ^= 1; return f; }, "was saved for another setup"},
        {"key in upper case",
         [](Bytes f) {
             // Digits are unaffected by toupper; the letters a to f change. The key is compared
             // byte by byte, so the same hex value in capitals is refused.
             for (int i = 0; i < 64; ++i) f[i] = static_cast<uint8_t>(std::toupper(f[i]));
             return f;
         },
         "was saved for another setup"},
        {"digest changed", [](Bytes f) { f[100] ^= 1; return f; }, "do not match their digest"},
        {"payload byte changed", [](Bytes f) { f[f.size() / 2] ^= 0x10; return f; }, "do not match their digest"},
        {"last byte dropped", [](Bytes f) { f.pop_back(); return f; }, "do not match their digest"},
        {"a byte appended", [](Bytes f) { f.push_back(0); return f; }, "do not match their digest"},
    };
    for (const Case& c : cases) {
        put_file(cache.path, c.edit(good));
        // load answers a bad file with an empty result, while restore throws and names the cache
        // file and the reason.
        EXPECT_TRUE(cache.load().empty()) << c.name;
        const std::string why = failure_of([&] { cache.restore(m, CachedCheckpoint::plain); });
        EXPECT_NE(why.find("fast-boot cache " + cache.path.string()), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(m.save_network_state(), before) << c.name;
    }

    fs::remove(cache.path);
    EXPECT_TRUE(cache.load().empty());
    EXPECT_TRUE(cache.stored_key().empty());
    EXPECT_NE(failure_of([&] { cache.restore(m, CachedCheckpoint::plain); }).find("cannot be opened"),
              std::string::npos);

    // Another setup's key: the same file is refused.
    cache.save(checkpoint);
    CastleBootCache other;
    configure(other, "quality=low");
    // stored_key returns whatever key the file carries, without comparing it with the cache's own;
    // load and restore do that comparison.
    EXPECT_EQ(other.stored_key(), cache.key);
    EXPECT_TRUE(other.load().empty());
    EXPECT_NE(failure_of([&] { other.restore(m, CachedCheckpoint::plain); }).find("was saved for another setup"),
              std::string::npos);
}

TEST_F(CastleBootCacheTest, EveryTruncationLoadsAsEmpty) {
    cache.save(Bytes(200, 0x5A));
    const Bytes good = file_bytes(cache.path);
    // The full file is 328 bytes. From 64 bytes on the stored key can be read although load still
    // refuses the file, so a readable key does not prove that the payload is whole.
    for (size_t n = 0; n < good.size(); ++n) {
        put_file(cache.path, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_TRUE(cache.load().empty()) << n;
        ASSERT_EQ(cache.stored_key().empty(), n < 64) << n;
    }
    put_file(cache.path, good);
    EXPECT_EQ(cache.load(), Bytes(200, 0x5A));
}

TEST_F(CachedMachine, CheckpointsWithAGoodDigestStillPassTheMachinesChecks) {
    // The digest only proves the file is whole; what it holds must still be a
    // checkpoint the machine accepts, and a refusal leaves the machine alone.
    const Bytes before = m.save_network_state();
    // Damages the first byte, so the checkpoint's leading magic no longer matches while its length
    // stays right.
    Bytes wrong_magic = checkpoint;
    wrong_magic[0] ^= 0xFF;
    Bytes truncated(checkpoint.begin(), checkpoint.end() - 1);
    struct Case {
        const char* name;
        Bytes payload;
        CachedCheckpoint form;
        std::size_t header;
        const char* says;
    };
    // The cases reach different stages. A short checkpoint that was compressed unpacks without
    // complaint and is refused by the machine, while a stream that cannot be unpacked fails before
    // the machine sees it.
    const Case cases[] = {
        {"checkpoint with a foreign magic", wrong_magic, CachedCheckpoint::plain, 0, "the machine refused"},
        {"checkpoint one byte short", truncated, CachedCheckpoint::plain, 0, "the machine refused"},
        {"compressed form of a short checkpoint", net::compress_checkpoint(truncated), CachedCheckpoint::compressed, 0,
         "the machine refused"},
        {"plain checkpoint read as compressed", checkpoint, CachedCheckpoint::compressed, 0,
         "damaged compressed checkpoint: checkpoint stream is not compressed state"},
        {"compressed stream cut short", Bytes(64, 0) /* replaced below */, CachedCheckpoint::compressed, 0,
         "damaged compressed checkpoint: corrupt checkpoint stream"},
        {"demo payload of its header alone", Bytes(8, 1), CachedCheckpoint::compressed, 8,
         "no checkpoint after its header"},
    };
    // Taken by value because one case fills in its payload here: the first 15 bytes of a real
    // compressed checkpoint.
    for (Case c : cases) {
        if (std::string(c.name) == "compressed stream cut short") {
            const Bytes packed = net::compress_checkpoint(checkpoint);
            c.payload.assign(packed.begin(), packed.begin() + 15);
        }
        // save computes the digest over the bad payload, so load accepts the file and the refusal
        // has to come from a later step of restore.
        cache.save(c.payload);
        ASSERT_EQ(cache.load(), c.payload) << c.name << ": the file itself is whole";
        const std::string why = failure_of([&] { cache.restore(m, c.form, c.header); });
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(m.save_network_state(), before) << c.name;
    }
}

TEST_F(CastleBootCacheTest, LiveStagingFoldersAreSkipped) {
    {
        LiveWriter zero(stage(0));
        cache.save(Bytes(100, 1));
        ASSERT_FALSE(g_moves.empty());
        // The last move of a save carries the staged checkpoint over the cache file, so its source
        // shows which staging folder was used. Folder 0 is locked, so the save went on to 1.
        EXPECT_NE(g_moves.back().find(".stage-1/checkpoint -> "), std::string::npos) << g_moves.back();
        EXPECT_TRUE(fs::is_directory(stage(0))) << "a live writer's folder stays";
        EXPECT_FALSE(fs::exists(stage(1)));
        EXPECT_EQ(cache.load(), Bytes(100, 1));
    }
    std::vector<std::unique_ptr<LiveWriter>> writers;
    // Locks all 32 names a save can try. The folder left at 0 by the block above is taken again.
    // The writers are held by pointer because a copied LiveWriter would close the same descriptor
    // twice.
    for (int n = 0; n < 32; ++n) writers.push_back(std::make_unique<LiveWriter>(stage(n)));
    EXPECT_EQ(failure_of([&] { cache.save(Bytes(100, 2)); }), "castle cache staging unavailable");
    EXPECT_EQ(cache.load(), Bytes(100, 1)) << "the old cache stays";
}

TEST_F(CastleBootCacheTest, AbandonedStagingFoldersAreCleared) {
    // Regression: 32 folders left by crashed writers blocked every later save.
    cache.save(Bytes(100, 1));
    for (int n = 0; n < 32; ++n) {
        fs::create_directory(stage(n));
        put_file(fs::path(stage(n)) / "checkpoint", Bytes(10, 9));
        // The odd folders also hold a half-written temporary file, so clearing has to cope with
        // more than the checkpoint itself.
        if (n % 2) put_file(fs::path(stage(n)) / "checkpoint.tmp", Bytes(3, 9));
    }
    // Locks folder 7, which already exists with both files in it. It is the only one that survives
    // the next save.
    LiveWriter live(stage(7));
    cache.save(Bytes(100, 2));
    EXPECT_EQ(cache.load(), Bytes(100, 2));
    EXPECT_EQ(entries(save), (std::vector<std::string>{"castle-boot.cache", "castle-boot.cache.stage-7"}));

    // Something that is not a folder under a staging name is not ours to remove.
    put_file(stage(0), Bytes(1, 0));
    cache.save(Bytes(100, 3));
    EXPECT_EQ(cache.load(), Bytes(100, 3));
    EXPECT_TRUE(fs::is_regular_file(stage(0)));
}

TEST_F(CastleBootCacheTest, FailedSavesLeaveTheOldCache) {
    cache.save(Bytes(100, 1));
    const Bytes old_file = file_bytes(cache.path);
    // Checks the old cache byte for byte and also that the failed save removed its own staging
    // folder.
    auto expect_intact = [&](const char* what) {
        EXPECT_EQ(file_bytes(cache.path), old_file) << what;
        EXPECT_EQ(entries(save), std::vector<std::string>{"castle-boot.cache"}) << what << ": nothing left behind";
    };

    // Matches only the last step, after the staged file has been written in full.
    g_fail_moves_to = "/castle-boot.cache";  // the final move over the cache
    EXPECT_NE(failure_of([&] { cache.save(Bytes(100, 2)); }).find("cannot move the fast-boot cache into place"),
              std::string::npos);
    expect_intact("final move failed");

    // Matches the move of the temporary file to its staged name, so this save breaks before it
    // gets near the cache file.
    g_fail_moves_to = "/checkpoint";  // the staged file's own move
    EXPECT_THROW(cache.save(Bytes(100, 2)), std::runtime_error);
    expect_intact("staged write failed");
    g_fail_moves_to.clear();

    // Saves that no load would accept must not replace a working cache.
    EXPECT_THROW(cache.save({}), std::runtime_error);
    expect_intact("empty payload");
    CastleBootCache unkeyed = cache;
    unkeyed.key.clear();
    EXPECT_THROW(unkeyed.save(Bytes(10, 1)), std::runtime_error);
    expect_intact("no key");

    // The output guard has the last word on the path.
    OutputPathGuard guard;
    // Registers the cache's own path as an input file, so the save has to refuse it before
    // anything is moved.
    guard.add_input(cache.path.string(), "disk image", false);
    EXPECT_NE(failure_of([&] { cache.save(Bytes(100, 2), &guard); }).find("would overwrite immutable input: disk image"),
              std::string::npos);
    expect_intact("guarded");

    const fs::path elsewhere = root / "elsewhere.bin";
    put_file(elsewhere, Bytes(5, 5));
    // The old cache has to go first, since a link cannot be created over an existing name.
    fs::remove(cache.path);
    fs::create_symlink(elsewhere, cache.path);
    EXPECT_NE(failure_of([&] { cache.save(Bytes(100, 2)); }).find("must not be a symbolic link"), std::string::npos);
    // The save neither wrote through the link nor changed the file it points to.
    EXPECT_EQ(file_bytes(elsewhere), Bytes(5, 5));

    fs::remove(cache.path);
    cache.save(Bytes(100, 4));
    EXPECT_EQ(cache.load(), Bytes(100, 4)) << "saves work again afterwards";
}

TEST_F(CastleBootCacheTest, ConcurrentSavesNeverTear) {
    // recording_rename appends to an unguarded vector, which the four threads would corrupt, so
    // the default rename is used here.
    reset_durable_file_hooks();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // Length and fill byte both depend on the writer: t = 2 writes 4224 bytes of value 3.
            // Four writers need at most four staging folders at once, well below the 32 available.
            // An exception from save would end the whole test process.
            for (int i = 0; i < 25; ++i) cache.save(Bytes(4096 + 64 * t, static_cast<uint8_t>(t + 1)));
        });
    for (auto& w : writers) w.join();
    const Bytes loaded = cache.load();
    ASSERT_FALSE(loaded.empty());
    // The first byte names the writer whose save came last. A 3 gives t = 2, and the file must
    // then be exactly that writer's 4224 bytes; a mix of two saves would fail on length or
    // content.
    const int t = loaded[0] - 1;
    EXPECT_EQ(loaded, Bytes(4096 + 64 * t, static_cast<uint8_t>(t + 1)));
    EXPECT_EQ(entries(save), std::vector<std::string>{"castle-boot.cache"});
}

TEST_F(CastleBootCacheTest, ReadRefusesWhatIsNotAFile) {
    EXPECT_EQ(failure_of([&] { CastleBootCache::read(save / "missing"); }), "invalid castle cache file size");
    EXPECT_EQ(failure_of([&] { CastleBootCache::read(save); }), "invalid castle cache file size");
    const fs::path big = save / "big.bin";
    put_file(big, {});
    // One byte over the 64 MiB limit, set by resizing so that no data has to be written.
    fs::resize_file(big, (64ull << 20) + 1);
    EXPECT_EQ(failure_of([&] { CastleBootCache::read(big); }), "invalid castle cache file size");
    put_file(big, Bytes{1, 2, 3});
    EXPECT_EQ(CastleBootCache::read(big), (Bytes{1, 2, 3}));

    // A save file over the limit stops configure.
    fs::resize_file(big, (64ull << 20) + 1);
    fs::rename(big, save / "disk.qelovl");
    CastleBootCache c;
    EXPECT_EQ(failure_of([&] { configure(c); }), "invalid castle cache file size");
}

}  // namespace
}  // namespace qel
