// What the option previews render: the sample scenes, how each graphics
// option is previewed (in which scene, or why it is not), the complete
// settings of each capture, and the ordered list of pictures with their
// file names. Pure computation over two built-in tables, the option table
// and settings records; only `pending` looks at the disk.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/settings/graphics_options.h"
#include "runtime/settings/pc_settings.h"

namespace qel::previews {

struct Scene {
    std::string key;    // used in recipes, shots and task lists
    std::string label;  // shown in the job's status line
    std::string bot;    // the auto-player's settings (JSON text)
    int play_fields = 0;
    double timeout = 0.0;
    double crop_x = 0.0, crop_y = 0.0, crop_zoom = 1.0;
};

enum RecipeKind : int { sample = 0, sample_kept_on = 1, not_shown = 2 };

struct Recipe {
    std::string key;    // option key
    std::string scene;  // empty for not_shown
    RecipeKind kind = sample;
    std::string reason;  // why there is no picture (not_shown only)
    double zoom = 0.0;   // crop zoom of the option's shots; 0: the scene's crop
};

// What the planning knows of the GPU: ray_tracing 0 means it cannot trace
// rays (status then says why); any other value lets ray-tracing options be shot.
struct Hardware {
    int ray_tracing = -1;
    std::string status;
};

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

struct Shot {
    std::string option, value, scene;
    std::string file;  // cache folder / thumb_name(option, value, version)
    EnvironmentPairs environment;
    bool ray_tracing = false;
    double zoom = 0.0;
};

struct Plan {
    std::vector<Shot> shots;                    // render order
    std::map<std::string, std::string> skipped;  // option key to why it has no picture
};

const std::vector<Scene>& scenes();
std::optional<Scene> scene(const std::string& key);
const std::vector<Recipe>& recipes();
std::optional<Recipe> recipe(const std::string& key);

// Empty when the option can be shot; otherwise why not ("No sample level",
// the recipe's reason, or "Needs ray tracing hardware[ (status)]").
std::string skip_reason(const GraphicsOption& option, const Hardware& hardware);
// The before picture shows the first choice, the after picture the last.
std::string off_value(const GraphicsOption& option);
std::string on_value(const GraphicsOption& option);

// Stores `value` in the option's settings member and keeps the settings it
// drives consistent; an unknown key changes nothing.
void set_with_companions(PcSettings& settings, const std::string& key, const std::string& value);
// The complete settings of one capture, independent of the user's own:
// every option at its first choice, the scene's kept-on options at their
// last, fixed presentation values, the shown option's prerequisites, then
// the shown value. Empty key and value give the scene's base settings.
PcSettings capture_settings(const std::string& scene_key, const std::string& option_key, const std::string& value);

// Per scene the kept-on options' pairs first, then the others, each option's
// after shot before its before shot; options that are not shot get a
// `skipped` reason.
Plan make_plan(const std::string& cache_folder, const std::string& version, const Hardware& hardware);
// The plan's shots whose picture is not an existing regular file, in plan order.
std::vector<Shot> pending(const Plan& plan);
// The distinct scenes of the pending shots, in order of first appearance.
std::vector<std::string> pending_scenes(const Plan& plan);

}  // namespace qel::previews
