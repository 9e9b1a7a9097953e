// Damaged sound designs: seeded mutations of a small sound map and of the
// pack saved from it are loaded or refused with the engine's message, within
// the allocation limits.
#include <gtest/gtest.h>

#include "runtime/audio/design/clips/sound_map.h"
#include "runtime/audio/design/engine_state.h"
#include "tests/audio/design/audio_fixtures.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(SoundDesignFuzz, DamagedMapsAndPacks) {
    test::ScratchDir dir;
    // Both clips are written before the map is loaded, since its entries name them by bare file
    // name; sfx.txt and the mutated fuzz.txt go to the same folder.
    test::write_audio(dir.file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, test::tone(64, 1, 48000));
    test::write_audio(dir.file("amb.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                      test::tone(64, 2, 48000, 200.0));
    // The text has to load as it stands, because the pack is saved from it and the assertions
    // below end the test otherwise. It mixes entry kinds, optional name=value settings, a comment
    // and a quoted key, so that mutations start from varied syntax.
    const std::string map_text =
        "# sound design\n"
        "master_gain_db -6dB\n"
        "weapon/hit replace -3 0.1 hit.wav chance=0.5 delay=0.25 max=2 norm=off\n"
        "step/plr_light_stone layer-2d 0 0 hit.wav\n"
        "ambience 3 -2 amb.wav\n"
        "ambience L7 0 max=60 amb.wav\n"
        "ambverb default 2.5 0.4 0.2\n"
        "ambspot 5 -4 2 6 10 40 move=3 pitch=0.1 hit.wav\n"
        "emitter L258 torch -1 2 30 voices=3 mod=gust width=0.5 amb.wav\n"
        "emitbox 3 lava 10 0 5 -2 4 1\n"
        "emitshot default drip 0 1 3 20 where=top hit.wav\n"
        "\"quoted/key\" layer 0 0 hit.wav\n";
    const std::string map = dir.write("sfx.txt", map_text);
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_map(map, error, nullptr)) << error;
    const std::string pack = dir.file("design.qelsnd");
    ASSERT_TRUE(engine.save_pack(pack, error)) << error;
    const fz::Bytes pack_bytes = fz::to_bytes(test::read_bytes(pack));

    fz::Plan plan;
    plan.seed = 1001;
    fz::run("sound map", fz::text_mutations(map_text, plan, 80), [&](const fz::Bytes& b) {
        const std::string path = dir.write("fuzz.txt", fz::to_text(b));
        SoundTables tables;
        // Starts empty for each input, so a message from an earlier refusal cannot satisfy the
        // check below.
        std::string why;
        std::vector<std::string> warnings;
        const bool ok = read_sound_map(path, tables, why, &warnings);
        EXPECT_TRUE(ok || !why.empty()) << "a refusal says why";
        return fz::accepted_if(ok);
    });

    plan.seed = 1002;
    // Set only after the text run, so the scan settings act on the pack alone.
    plan.scan_head = 96;
    plan.scan_tail = 32;
    fz::MemoryFile file;
    fz::run("sound pack", fz::binary_mutations(pack_bytes, plan), [&](const fz::Bytes& b) {
        file.write(b);
        // A new engine per input keeps one pack's load from affecting the next; the memory file
        // outside the lambda is reused and rewritten instead.
        SoundEngine loader;
        std::string why;
        const bool ok = loader.load_pack(file.path(), why);
        EXPECT_TRUE(ok || !why.empty()) << "a refusal says why";
        return fz::accepted_if(ok);
    }, {16u << 20, 200000});
}

}  // namespace
}  // namespace qel
