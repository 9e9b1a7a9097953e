// A hero read from a game disk image through the disk's own file system,
// whose names may be stored in another letter case than the game asks for.
#include <gtest/gtest.h>

#include "runtime/disk/fsys_disk.h"
#include "runtime/scene/assets/fsys_file_source.h"
#include "runtime/select3d/hero_store.h"
#include "runtime/select3d/select_stage.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"
#include "tests/select3d/hero_fixture.h"

namespace qel::select3d {
namespace {

using qel::test::FsysImageBuilder;

TEST(HeroDisk, RigBuildsFromTheDiskImage) {
    test::Anim anim;
    test::TreeNode pelvis{"PELVIS", {0, 1, 0}, 1};
    pelvis.tracks = {test::rot_x_keys(11, {{0, 0.0f}, {10, 1.0f}})};
    anim.entry = "MIN";
    anim.nodes = {pelvis};
    FsysImageBuilder b;
    const uint32_t players = b.add_dir(FsysImageBuilder::kRoot, "PLAYERS");
    const uint32_t min = b.add_dir(players, "MIN");
    const uint32_t yel = b.add_dir(min, "YEL");
    b.add_file(yel, "OBJECTS.ROM", test::make_objects({"MIN_YELPELVIS"}));
    b.add_file(yel, "TEXTURES.ROM", std::vector<uint8_t>(8, 0));
    const uint32_t war = b.add_dir(players, "WAR");
    const uint32_t anim_dir = b.add_dir(war, "ANIM");
    b.add_file(anim_dir, "ANIM.ROM", test::make_anim(anim));
    qel::test::TempDir dir;
    const std::string path = dir.file("disk.img");
    b.build().write(path);

    FsysDisk disk(path, 0);
    scene::FsysFileSource files(disk);
    HeroStore store;
    Request::Column cols[4];
    cols[1].hero_class = 8;  // the minotaur borrows the warrior's animations
    cols[1].level = 77;
    scene::SceneFrame frame;
    int drawn[4];
    build_stage_frame(store, files, cols, 512.0f, frame, drawn);
    EXPECT_EQ(drawn[1], 8) << store.error;
    ASSERT_EQ(frame.objects.size(), 1u);
    const HeroRig* rig = store.hero(files, 8, 0, 0);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->level, 0);
    // The hero's rest feet stand on the feet line in its column.
    const Stage stage = make_stage(5.6f);
    const scene::SceneObject& o = frame.objects[0];
    EXPECT_NEAR(o.view[9], column_world_x(stage, 1), 1e-4f);
    EXPECT_NEAR(o.view[10] - 0.6f, feet_world_y(stage), 1e-4f);
    EXPECT_NEAR(o.view[11], stage.distance, 1e-4f) << "in front of the camera, where the stage's scale holds";
    EXPECT_NE(o.part, 0u);
}

}  // namespace
}  // namespace qel::select3d
