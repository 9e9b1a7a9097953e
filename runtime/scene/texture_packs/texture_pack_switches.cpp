// The texture packs' switches from the start copy of the environment.
#include "runtime/scene/texture_packs/texture_pack_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::textures {

TexturePackSwitches read_texture_pack_switches() {
    TexturePackSwitches s;
    // A null value must not be assigned to a std::string, so the folder then stays empty.
    if (const char* v = start_value("QEL_TEXTURE_DIR")) s.world_dir = v;
    if (const char* v = start_value("QEL_HUD_TEXTURE_DIR")) s.hud_dir = v;
    // A trace is on whenever its variable is present, even with the value 0.
    s.world_trace = start_value("QEL_TEXTURE_TRACE") != nullptr;
    s.hud_trace = start_value("QEL_HUD_TEXTURE_TRACE") != nullptr;
    return s;
}

const TexturePackSwitches& texture_pack_switches() {
    static const TexturePackSwitches s = read_texture_pack_switches();
    return s;
}

}  // namespace qel::textures
