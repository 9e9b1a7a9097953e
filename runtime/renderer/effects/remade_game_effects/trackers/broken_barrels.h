// Broken wooden barrels: when a breakable barrel breaks, the game draws an
// explosion sprite over it that the native renderer leaves out. This keeps
// the places where barrels broke recently and tells the object loop which
// explosion-sprite draws lie near one of them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::effects {

class BrokenBarrels {
public:
    struct Barrel {
        float pos[3] = {};
        float seen = 0;  // effect time it was last seen broken
    };
    // The texture names of one texture set (the texture id's upper 16 bits).
    class Names {
    public:
        virtual ~Names() = default;
        virtual std::vector<std::string> texture_names(std::uint32_t set) = 0;
    };
    static constexpr std::size_t kMaxBarrels = 64;

    // Once per frame before the object loop.
    void scan(const scene::GuestRam& ram, float time);
    // Whether a textured draw at `world_pos` is an explosion sprite over a
    // barrel that just broke (no names source: never).
    bool is_puff(const float* world_pos, std::uint32_t texture_id, Names* names, bool exact);

    const std::vector<Barrel>& barrels() const { return barrels_; }

private:
    std::vector<Barrel> barrels_;
    float last_scan_ = -1;
    std::unordered_map<std::uint32_t, std::vector<bool>> explosion_sets_;
};

}  // namespace qel::effects
