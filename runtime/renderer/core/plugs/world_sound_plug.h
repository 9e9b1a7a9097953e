// The renderer's side of the world-sound scan: the frame's objects, meshes,
// texture names and fluid flow as the scan reads them, and the scan's state,
// which lives as long as the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/audio/design/world/world_sound_scan.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {


// The scan's view of one captured frame (pure: no renderer needed): the
// game clock, the draw order, each object's identity, selected part, flags,
// part class, inherited mark, colour slot, radius and world transform, the
// heroes and the generators the gore tracker saw.
world_sound::SceneFrameView world_sound_frame(const scene::SceneFrame& frame);
// The same into `into`, whose room serves it (every field is set again).
void world_sound_frame(const scene::SceneFrame& frame, world_sound::SceneFrameView& into);
// The scan's copy of a decoded mesh: positions and triangles.
world_sound::Mesh world_sound_mesh(const scene::Mesh& mesh);

class WorldSoundPlug {
public:
    // `dump_path` and `names_path`: the published list and the texture
    // names log (empty: none).
    WorldSoundPlug(SceneRenderer::Impl& renderer, std::string dump_path, std::string names_path);
    ~WorldSoundPlug();

    void scan(const scene::GuestRam& ram, const scene::SceneFrame& frame);
    // A decoded mesh goes away: its copy and summary are dropped.
    void forget_mesh(const scene::Mesh* mesh);
    world_sound::WorldSoundScanner& scanner() { return *scanner_; }

private:
    class Facts;
    class World;
    SceneRenderer::Impl& r_;
    std::unique_ptr<Facts> facts_;
    std::unique_ptr<world_sound::WorldSoundScanner> scanner_;
    std::unordered_map<const scene::Mesh*, world_sound::Mesh> meshes_;
    world_sound::SceneFrameView view_;  // the frame walked last
    std::uint64_t frames_ = 0;
};

}  // namespace qel::scene_render
