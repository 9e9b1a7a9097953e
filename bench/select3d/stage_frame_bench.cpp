// The select stage's per-frame cost: four heroes of 48 animated nodes each,
// posed from 60-frame tracks with a key every other frame and walked into
// scene objects.
#include <benchmark/benchmark.h>

#include "runtime/select3d/select_stage.h"
#include "tests/select3d/hero_fixture.h"

namespace {

using namespace qel::select3d;

// Fills the in-memory files with one animation, shared by all colours, and an objects and a
// textures file for each of the four colours.
void fill(test::MemFiles& files) {
    test::Anim a;
    a.seqs = {{"READY", 60, 30}};
    std::vector<std::string> names;
    for (int i = 0; i < 48; ++i) {
        test::TreeNode n{"N" + std::to_string(i), {0, 0.1f, 0}, 1};
        // Makes a binary tree: nodes 1 and 2 hang from 0, 3 and 4 from 1, and 47 from 23. A
        // parent's index is always below its child's.
        n.parent = i == 0 ? 0xFFFFFFFFu : uint32_t(i - 1) / 2;
        std::vector<std::pair<int, float>> keys;
        // Gives 30 keys, at frames 0 to 58, so odd frames have no key of their own.
        for (int f = 0; f < 60; f += 2) keys.push_back({f, 0.01f * float(f)});
        n.tracks = {test::rot_x_keys(60, keys)};
        a.nodes.push_back(n);
        names.push_back("WAR_YEL" + n.name);
    }
    files.files["/players/war/anim/anim.rom"] = test::make_anim(a);
    for (const char* colour : {"yel", "blu", "red", "gre"}) {
        const std::string dir = std::string("/players/war/") + colour + "00";
        files.files[dir + "/objects.rom"] = test::make_objects(names);
        files.files[dir + "/textures.rom"] = test::Bytes(4, 0);
    }
}

void BM_StageFrame(benchmark::State& state) {
    test::MemFiles files;
    fill(files);
    // Lives outside the loop, so whatever it keeps from the files carries over between iterations.
    HeroStore store;
    Request::Column cols[4];
    for (int i = 0; i < 4; ++i) {
        cols[i].hero_class = 0;
        cols[i].colour = i;
    }
    double t = 0;
    int drawn[4];
    for (auto _ : state) {
        for (auto& c : cols) c.time = t;
        t += 1.0 / 60;
        // A new frame each time keeps objects from piling up, and its construction is part of the
        // measured cost.
        qel::scene::SceneFrame frame;
        build_stage_frame(store, files, cols, 512.0f, frame, drawn);
        benchmark::DoNotOptimize(frame.objects.data());
    }
}
BENCHMARK(BM_StageFrame);

}  // namespace

BENCHMARK_MAIN();
