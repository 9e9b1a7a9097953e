// The naming of a hero's files on the game disk: the class and colour
// directories and abbreviations, the levelled classes and their animation
// twins, and the model directory, animation file and object names of one
// hero.
#pragma once

#include <string>

namespace qel::select3d {

// Class indexes outside 0..15 and colour indexes outside 0..3 read as 0.
const char* class_dir(int hero_class);
const char* class_abbr(int hero_class);
const char* colour_dir(int colour);
const char* colour_abbr(int colour);
// Classes 0..7 have a model per level decade; 8..15 have one model.
bool class_levelled(int hero_class);
// The class whose animation file a class shares (8..15 borrow 0..7).
int anim_class(int hero_class);
// The bone object of the class's weapon hand.
const char* hand_object(int hero_class);

struct HeroFiles {
    std::string model_dir;      // relative, no leading slash
    std::string anim_file;      // relative
    std::string object_prefix;  // prefix of the model's object names
    std::string entry_name;     // the animation entry looked for first
    std::string weapon_object;  // "WEAP_HOLD"
    std::string hand_object;
};

HeroFiles hero_files(int hero_class, int colour, int level);

// Replaces the skin directory used by the levelled classes in place of the
// colour directories; empty (the default) uses the colours.
void set_skin_override(const std::string& skin);

}  // namespace qel::select3d
