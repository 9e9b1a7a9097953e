// The prop library's inventory log: which scene objects belong to the game's
// named items and how each one looks (mesh type, triangles, billboarding,
// height, texture set), printed once per distinct look, so that new prop
// models can be fitted to the items of a level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/renderer/props/prop_library.h"
#include "runtime/scene/item_subtree.h"

namespace qel::props {
namespace {

template <class... Args>
std::string format(const char* f, Args... args) {
    const int n = std::snprintf(nullptr, 0, f, args...);
    std::string out(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, f, args...);
    return out;
}

}  // namespace

void PropLibrary::say(const std::string& line) const {
    if (log_sink) log_sink(line);
    else std::fputs(line.c_str(), stderr);
}

// The item's name for its root and every node of its subtree (item nodes
// below keep their own names and are not descended).
void PropLibrary::enter_inventory(const scene::GuestRam& ram, std::uint32_t root, const std::string& name) {
    inventory_names_[root] = name;
    scene::walk_item_subtree(
        ram, root, [&](std::uint32_t node) { return item_nodes_.count(node) != 0; },
        [&](std::uint32_t node) { inventory_names_[node] = name; });
}

void PropLibrary::note(const scene::SceneObject& object, const scene::Mesh& mesh) {
    if (log_level_ < 2) return;
    auto it = inventory_names_.find(object.node_18);
    if (it == inventory_names_.end()) it = inventory_names_.find(object.node);
    if (it == inventory_names_.end()) return;
    const std::string& name = it->second;
    float lo = 1e30f, hi = -1e30f;
    for (std::size_t i = 1; i < mesh.positions.size(); i += 3) {
        lo = std::min(lo, mesh.positions[i]);
        hi = std::max(hi, mesh.positions[i]);
    }
    const scene::Mat34& w = object.world;
    const float y_axis = std::sqrt(w[3] * w[3] + w[4] * w[4] + w[5] * w[5]);
    const float height = lo <= hi ? y_axis * (hi - lo) : 0.0f;
    const std::uint32_t texture = mesh.tris.empty() ? 0 : mesh.tris[0].texture & 0xFFFF0000u;
    const std::string line =
        format("%s type %d tris %zu bb %d/%d flags %08X h %.2f tex %08X model %s", name.c_str(), int(mesh.stream_type),
               mesh.tris.size(), int(object.billboard_raw), int(object.billboard), object.flags & 0xFF000000u,
               double(height), texture, by_name(name) != nullptr ? "yes" : "no");
    if (!printed_inventory_.insert(line).second) return;
    say("props inventory: " + line + "\n");
    if (log_level_ < 3) return;
    say(format("props world: %s node %08X parent %08X x (%.2f %.2f %.2f) y (%.2f %.2f %.2f) z (%.2f %.2f %.2f) at "
               "(%.2f %.2f %.2f)\n",
               name.c_str(), object.node, object.node_18, double(w[0]), double(w[1]), double(w[2]), double(w[3]),
               double(w[4]), double(w[5]), double(w[6]), double(w[7]), double(w[8]), double(w[9]), double(w[10]),
               double(w[11])));
    const std::size_t n = mesh.positions.size() / 3;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.vert0 >= n || t.vert1 >= n || t.vert2 >= n) continue;
        const float* a = &mesh.positions[3 * std::size_t(t.vert0)];
        const float* b = &mesh.positions[3 * std::size_t(t.vert1)];
        const float* c = &mesh.positions[3 * std::size_t(t.vert2)];
        say(format("props tri: %s tex %08X (%.2f %.2f %.2f) (%.2f %.2f %.2f) (%.2f %.2f %.2f)\n", name.c_str(),
                   t.texture, double(a[0]), double(a[1]), double(a[2]), double(b[0]), double(b[1]), double(b[2]),
                   double(c[0]), double(c[1]), double(c[2])));
    }
}

}  // namespace qel::props
