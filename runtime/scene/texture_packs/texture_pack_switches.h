// The texture packs' folder variables and traces, read in one place from
// the start copy of the environment.
#pragma once

#include <string>

namespace qel::textures {

struct TexturePackSwitches {
    std::string world_dir;    // QEL_TEXTURE_DIR: the world texture pack's folder (empty: hd_textures beside the program)
    std::string hud_dir;      // QEL_HUD_TEXTURE_DIR: the HUD texture pack's folder (empty: hd_hud beside the program)
    bool world_trace = false; // QEL_TEXTURE_TRACE set: a line for each world texture looked up
    bool hud_trace = false;   // QEL_HUD_TEXTURE_TRACE set: a line for each HUD texture looked up
};

// The switches as the start copy holds them now: the folders are read at
// each pack load, the traces once (texture_pack_switches()).
TexturePackSwitches read_texture_pack_switches();
const TexturePackSwitches& texture_pack_switches();

}  // namespace qel::textures
