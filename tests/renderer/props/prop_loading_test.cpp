/*
 * Checks how setting texts become prop switches and how load_props finds packs on disk and reports
 * them. The loading test fills a scratch folder with two good packs and one broken file, then
 * passes one PropLoadSettings through every load, changing fields in between, so a call inherits
 * whatever earlier steps left set. Every load gets a fresh PropLibrary, which keeps the model
 * counts independent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/props/prop_loading.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::props {
namespace {

// The props' settings as the renderer record reads their words, and the
// render options' world-props value over them.
TEST(PropLoading, OptionValues) {
    const auto record = [](const char* name, const char* value) {
        return value ? renderer_record_with({}, {{name, value}}) : RendererRecord{};
    };
    const struct {
        const char* value;
        // The word off turns pickup models on and 0n, spelled with a zero, leaves them off, so
        // this value is not read as a yes/no word the way the world one is.
        bool wanted;
    } pickup[] = {{nullptr, false}, {"", false}, {"0", false}, {"0n", false}, {"off", true}, {"1", true}};
    for (const auto& c : pickup)
        EXPECT_EQ(switch_on(record("QEL_SCENE_PROPS", c.value).pickup_models.value, false), c.wanted)
            << (c.value ? c.value : "unset");
    const struct {
        int option;
        const char* value;
        // Option -1 defers to the record, while 0 and 1 override it: 0 beats a yes, and 1 needs no
        // value at all.
        bool wanted;
    } world[] = {{-1, "YeS", true}, {-1, "TRUE", true}, {-1, "on", true},   {-1, "1", true},  {-1, "y", false},
                 {-1, "2", false},  {-1, "", false},    {-1, nullptr, false}, {0, "yes", false}, {1, nullptr, true}};
    for (const auto& c : world)
        EXPECT_EQ(world_props_wanted(c.option, switch_on(record("QEL_SCENE_WORLD_PROPS", c.value).world_props.value, false)),
                  c.wanted)
            << c.option << " " << (c.value ? c.value : "unset");
    EXPECT_EQ(companion_material_path("a/props3d.qelprop"), "a/props3d.qelmat");
}

TEST(PropLoading, TriesCandidatesAndReportsWhatLoaded) {
    qel::test::ScratchDir dir{"qel-props"};
    std::filesystem::create_directories(dir.path() / "props3d");
    test::write_bytes(dir.file("props3d/props3d.qelprop"),
                      test::pack_bytes(1, {test::pyramid("key"), test::pyramid("coin")}));
    test::write_bytes(dir.file("props3d/world_props.qelprop"), test::pack_bytes(1, {test::pyramid("urn")}));
    const std::string broken = dir.file("broken.qelprop");
    test::write_bytes(broken, {'n', 'o'});

    PropLibrary library;
    PropLoadSettings s;
    s.props = true;
    s.world_props = true;
    s.pickup_pack = broken.c_str();  // fails, the folder's pack follows
    s.executable_folder = dir.path().string();
    PropLoadResult r = load_props(library, s);
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.status, "pickup models " + dir.file("props3d/props3d.qelprop") + " (2 models) + world props (1 models)");
    EXPECT_EQ(library.size(), 3u);
    // The pickup pack loads first and fills indices 0 and 1, so the world pack's only model lands
    // at 2.
    EXPECT_EQ(library.by_name("urn"), &library.model(2));

    // Each pack's companion is opened right after it loads (only the one
    // that loaded, not the broken candidate), and its text follows that
    // pack's own.
    std::vector<std::string> opened;
    // The callback receives the pack's own path, not the .qelmat one, and the text it returns goes
    // straight behind that pack's model count.
    s.open_companion = [&opened](const std::string& path, bool world) {
        opened.push_back(path);
        return world ? std::string() : std::string(", maps P");
    };
    PropLibrary with_maps;
    r = load_props(with_maps, s);
    EXPECT_EQ(r.status,
              "pickup models " + dir.file("props3d/props3d.qelprop") + " (2 models), maps P + world props (1 models)");
    EXPECT_EQ(opened, (std::vector<std::string>{dir.file("props3d/props3d.qelprop"),
                                                dir.file("props3d/world_props.qelprop")}));
    s.open_companion = nullptr;

    // World props alone; a world pack that fails everywhere says why.
    PropLibrary world_only;
    s.props = false;
    r = load_props(world_only, s);
    EXPECT_EQ(r.status, "world props " + dir.file("props3d/world_props.qelprop") + " (1 models)");
    // With no folder pack to find, the last candidate is the relative assets path, and the status
    // names that one.
    s.executable_folder = dir.file("missing");
    PropLibrary none;
    r = load_props(none, s);
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.status, "world props: cannot open assets/props3d/world_props.qelprop");

    s.executable_folder = dir.path().string();
    s.props = true;
    // Folder and switches are back to values that loaded before, so exact565 alone accounts for
    // the empty result.
    s.exact565 = true;
    PropLibrary exact;
    EXPECT_FALSE(load_props(exact, s).loaded);
    EXPECT_EQ(exact.size(), 0u);
}

}  // namespace
}  // namespace qel::props
