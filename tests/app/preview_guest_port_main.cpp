// qel_port over the preview scene guest's translation whose option-preview
// job takes only two options' pictures, each child playing a few fields
// before them: one option that changes the picture of the guest's lit wall
// (ray-traced lighting, whose sun shadow of the occluder falls on it) and
// one that shows nothing in it ("3D pickups"). Everything else is the real
// application main, so a --generate-option-previews run or the menu's
// Generate starts real child runs of this program that render the guest's
// scene offscreen.
#include "runtime/app/app_main.h"
#include "runtime/app/option_previews.h"
#include "runtime/scene_source/instance/source_instance.h"

int main(int argc, char** argv) {
    qel::previews::set_plan_narrowing_for_test({{"ray_traced_lighting", "pickup_models"}, 30});
    qel::scene_source::ProcessSceneSourceLink scene_source;
    return qel::qel_main(argc, argv, scene_source);
}
