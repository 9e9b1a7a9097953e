// The realm table and the frame's build over it.
#include "runtime/renderer/hub/realm_table.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/castle.h"
#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

const std::array<Realm, 9> kRealms = {{
    {1, 0x007F, castle},
    {4, 0x00E3, forest},
    {7, 0x0093, province},
    {9, 0x0125, ice_hub::build},
    {11, 0x0101, sky_hub::build},
    {10, 0x0099, dream},
    {8, 0x00E4, battlefield},
    {2, 0x007E, mountain},
    {3, 0x01A3, desert},
}};

float centred_weight(float cosine) { return smooth01((cosine - 0.9f) / 0.085f); }

namespace {

bool is_anchor(const scene::SceneObject& o, std::uint16_t number) {
    return o.model_set == kHubModelSet && o.model_low == number;
}

Vec3 xform(const scene::Mat34& m, const float* p) {
    Vec3 out;
    scene::mat_xform(m, Vec3{p[0], p[1], p[2]}, out);
    return out;
}

std::uint32_t first_texture(const scene::Mesh& mesh) { return mesh.tris.empty() ? 0u : mesh.tris.front().texture; }

void object_line(std::FILE* f, float t, const scene::SceneObject& o, const scene::Mesh& mesh,
                 const scene::Mat34& camera) {
    const std::size_t n = mesh.positions.size() / 3;
    const scene::Mat34 m = scene::mat_concat(camera, o.view);
    Vec3 sum{};
    float rmax = 0, ylo = 0, yhi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 w = xform(m, &mesh.positions[3 * i]);
        for (int k = 0; k < 3; ++k) sum[k] += w[k];
        rmax = std::max(rmax, std::sqrt(w[0] * w[0] + w[2] * w[2]));
        ylo = i == 0 ? w[1] : std::min(ylo, w[1]);
        yhi = i == 0 ? w[1] : std::max(yhi, w[1]);
    }
    const float inv = 1.0f / static_cast<float>(n);
    const float cx = sum[0] * inv, cy = sum[1] * inv, cz = sum[2] * inv;
    std::fprintf(f, "HUBOBJ t %.3f idx %04X verts %zu c %.2f %.2f %.2f hr %.2f rmax %.2f y %.2f..%.2f m %.3f %.3f tex %X tris %zu type %d\n",
                 double(t), unsigned(o.model_low), n, double(cx), double(cy), double(cz),
                 double(std::sqrt(cx * cx + cz * cz)), double(rmax), double(ylo), double(yhi), double(m[0]),
                 double(m[2]), unsigned(first_texture(mesh)), mesh.tris.size(),
                 int(static_cast<std::int8_t>(mesh.stream_type)));
}

void view_dump(std::FILE* f, const BuildView& view, const scene::SceneObject& o, const scene::Mesh* mesh,
               const Ctx& ctx, const scene::Mat34& m) {
    std::fprintf(f, "HUBVIEW xs %.4f ys %.4f xc %.4f yc %.4f\n", double(view.xs), double(view.ys), double(view.xc),
                 double(view.yc));
    if (mesh == nullptr || mesh->positions.size() < 3) return;
    for (std::size_t i = 0; i + 2 < mesh->positions.size(); i += 3) {
        const Vec3 w = xform(m, &mesh->positions[i]);
        const Vec3 v = xform(o.view, &mesh->positions[i]);
        const float dx = w[0] - ctx.anchor[0], dz = w[2] - ctx.anchor[2];
        std::fprintf(f, "HUBL %.3f %.3f %.3f  %.3f %.3f %.3f\n", double(ctx.side[0] * dx + ctx.side[2] * dz),
                     double(w[1] - ctx.anchor[1]), double(ctx.out[0] * dx + ctx.out[2] * dz), double(v[0]),
                     double(v[1]), double(v[2]));
    }
}

}  // namespace

void HubBuilder::build(const scene::SceneFrame& frame, float t, const BuildView& view, MeshOf mesh,
                       const BuildSettings& s, HubFx& hub) {
    hub.reset();
    const scene::Mat34& c = view.camera;
    const Vec3 eye{c[9], c[10], c[11]};
    Vec3 f{c[6], c[7], c[8]};
    const float fl = scene::length3(f) + 0.000001f;
    for (float& v : f) v /= fl;
    if (s.log && s.log_level == 3) {
        for (const scene::SceneObject& o : frame.objects) {
            if (o.model_set != kHubModelSet) continue;
            const scene::Mesh* m = mesh(o);
            if (m != nullptr && m->positions.size() >= 3) object_line(s.log_file, t, o, *m, c);
        }
    }
    for (const Realm& row : realms_) {
        if (row.builder == nullptr || (s.skip_mask >> (row.realm % 32u) & 1u) != 0) continue;
        const scene::SceneObject* anchor_object = nullptr;
        for (const scene::SceneObject& o : frame.objects) {
            if (is_anchor(o, row.anchor)) {
                anchor_object = &o;
                break;
            }
        }
        if (anchor_object == nullptr) continue;
        const scene::SceneObject& o = *anchor_object;
        const std::uint32_t key = (std::uint32_t{row.anchor} << 20) ^ o.part;
        auto it = centroids_.find(key);
        if (it == centroids_.end()) {
            const scene::Mesh* m = mesh(o);
            if (m == nullptr || m->positions.size() < 3) continue;
            const std::size_t n = m->positions.size() / 3;
            Vec3 sum{};
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) sum[k] += m->positions[3 * i + std::size_t(k)];
            for (float& v : sum) v /= static_cast<float>(n);
            it = centroids_.emplace(key, sum).first;
        }
        const scene::Mat34 m = scene::mat_concat(c, o.view);
        Vec3 anchor;
        scene::mat_xform(m, it->second, anchor);
        const float h = std::sqrt(anchor[0] * anchor[0] + anchor[2] * anchor[2]);
        if (h < 0.001f) continue;
        Ctx ctx;
        ctx.fx = &hub;
        ctx.anchor = anchor;
        ctx.out = {anchor[0] / h, 0, anchor[2] / h};
        ctx.side = {anchor[2] / h, 0, -anchor[0] / h};
        ctx.up = {0, 1, 0};
        ctx.t = t;
        ctx.intensity = 1;
        ctx.eye = eye;
        ctx.view_dir = f;
        ctx.seed = row.realm * 7919u + 1u;
        const Vec3 d{anchor[0] - eye[0], anchor[1] - eye[1], anchor[2] - eye[2]};
        const float cosine = scene::dot3(f, d) / (scene::length3(d) + 0.000001f);
        ctx.centred = centred_weight(cosine);
        const std::size_t first = hub.prims.size();
        row.builder(ctx);
        clean_up(ctx, first);
        if (!s.log) continue;
        std::fprintf(s.log_file, "HUBFX realm %d t %.3f anchor %.2f %.2f %.2f lod %08X centred %.3f dot %.4f prims %zu\n",
                     int(row.realm), double(t), double(anchor[0]), double(anchor[1]), double(anchor[2]),
                     unsigned(o.part), double(ctx.centred), double(cosine), hub.prims.size());
        if (!dumped_ && s.log_level == 2) {
            dumped_ = true;
            view_dump(s.log_file, view, o, mesh(o), ctx, m);
        }
    }
}

}  // namespace qel::scene_render::realm_hub
