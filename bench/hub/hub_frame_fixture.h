// A captured frame of the realm hub for the benchmarks: anchor objects over
// a tiny mesh, built over the realm table and every (layer, mode) group
// written as screen vertices, with the tint grid, as the hub pass does on
// the render thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/renderer/hub/hub_geometry.h"
#include "runtime/renderer/hub/realm_table.h"

namespace qel::scene_render::realm_hub::bench {

struct HubFrameFixture {
    qel::scene::SceneFrame frame;
    qel::scene::Mesh anchor_mesh;
    HubBuilder builder;
    HubFx fx;
    BuildView view;
    BuildSettings settings;
    GroupView groups;
    std::vector<ScreenVertex> vertices;

    HubFrameFixture() {
        anchor_mesh.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        groups.now = {qel::scene::kMatIdentity, 256, 256, 256, 192};
        groups.before = groups.now;
        groups.before.world_to_camera[9] = 0.05f;
    }

    // Adds an anchor object of the hub's model set at the eye; the caller
    // places it.
    qel::scene::SceneObject& add_anchor(std::uint32_t model_low, std::uint32_t part) {
        qel::scene::SceneObject o;
        o.model_set = kHubModelSet;
        o.model_low = model_low;
        o.part = part;
        o.view = qel::scene::kMatIdentity;
        frame.objects.push_back(o);
        return frame.objects.back();
    }

    // Builds the frame at time t and writes every group; returns the
    // vertices written.
    std::size_t build_and_write(float t) {
        const auto mesh = [&](const qel::scene::SceneObject&) { return &anchor_mesh; };
        builder.build(frame, t, view, mesh, settings, fx);
        std::size_t written = 0;
        for (int layer = 0; layer < kLayers; ++layer) {
            if (layer == kTintLayer) {
                vertices.resize(std::max<std::size_t>(vertices.size(), kTintVertices));
                write_tint(fx, 682.7f, vertices.data());
                continue;
            }
            for (int mode = 0; mode < kModes; ++mode) {
                const std::uint32_t n = group_vertices(fx, layer, mode);
                if (n == 0) continue;
                if (vertices.size() < n) vertices.resize(n);
                written += write_group(fx, layer, mode, groups, vertices.data());
            }
        }
        return written;
    }
};

}  // namespace qel::scene_render::realm_hub::bench
