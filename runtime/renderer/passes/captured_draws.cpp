/*
 * Turns a frame's captured polygons and particles into vertices in the shared ring and records
 * their draws. Both passes reserve space, write vertices, commit them, submit the state and
 * constants, and then tell the sink which vertices to draw. A full ring ends the running pass.
 * Particle systems take one of four routes: arcade-grid smoke, full-resolution smoke, ordinary, or
 * exact 5-6-5 with a destination copy before each triangle. Arcade-grid smoke stays open across
 * consecutive smoke systems and draws in batches, which the box, range and cell lists describe.
 */
#include "runtime/renderer/passes/captured_draws.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/scene/matrix.h"

namespace qel::scene_render {

namespace {

// Particle draws never write the motion and G-buffer targets.
constexpr RequestModes kParticleModes{0, false, false, true, false};

using scene::Vec3;

constexpr std::uint32_t kPolyFlags = draw_flag::screen | draw_flag::world_fan;
constexpr std::uint32_t kParticleFlags = draw_flag::particle | draw_flag::screen | draw_flag::affine;

// A guest address whose record the game keeps in cached RAM below `limit`.
bool cached_address(std::uint32_t address, std::uint32_t limit) {
    // The limits leave room for the field read behind the address. A camera record passes up to
    // offset 0x7FFF36, and its 16-bit field at +200 then ends exactly at 0x800000. An address such
    // as 0xA0001000 fails, since its low 31 bits exceed either limit.
    return (address & 0x80000000u) != 0 && (address & 0x7FFFFFFFu) < limit;
}

// The texture's larger side over each side, per 256 units of the game's
// texture coordinates.
void uv_scale(const Tex& t, float& ku, float& kv) {
    // A side of 0 counts as 1, so the divisions hold. For a 128 x 64 texture ku is 1/256 and kv is
    // 1/128: 256 units span the width, but 128 units already span the height.
    const float tw = static_cast<float>(std::max<std::uint32_t>(t.width, 1));
    const float th = static_cast<float>(std::max<std::uint32_t>(t.height, 1));
    const float m = std::max(tw, th);
    ku = m / (256.0f * tw);
    kv = m / (256.0f * th);
}

// Particle vertices reuse the scene layout: uv1 carries the previous screen position, normal the
// colour and shade the alpha with its packed slot.
void set_vertex(SceneVertex& v, float x, float y, float z, float u, float vv, float px, float py, const float rgb[3],
                float alpha) {
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.uv[0] = u;
    v.uv[1] = vv;
    v.uv1[0] = px;
    v.uv1[1] = py;
    v.normal[0] = rgb[0];
    v.normal[1] = rgb[1];
    v.normal[2] = rgb[2];
    v.shade = alpha;
}

}  // namespace

// The bound flag lives in the ring, so whoever shares the ring shares the binding; the sink is
// called again only after something clears the flag.
void CapturedDraws::bind_ring() {
    if (ring_.bound) return;
    sink_.bind_upload_vertices();
    ring_.bound = true;
}

void CapturedDraws::copy_destination() {
    sink_.copy_destination();
    ++counters.destination_copies;
}

// Draws the polygons in frame order, one submission each. A vertex goes out in view space, with
// the same world point seen by the previous view in its normal, so motion here comes from the
// camera alone. A full ring or a refused submission drops the rest of the polygons.
void CapturedDraws::draw_polygons(const CapturedDrawInput& in, AuditLog* audit) {
    const scene::SceneFrame& frame = *in.frame;
    const ViewState& view = *in.view;
    const Mat34& current = view.view;
    const Mat34& previous = in.previous_view != nullptr ? in.previous_view->view : view.view;
    const bool log = audit != nullptr && audit->on();
    for (std::size_t index = 0; index < frame.polys.size(); ++index) {
        const scene::Poly& poly = frame.polys[index];
        // The count byte is read as signed: 0x80 becomes -128 and is skipped with the counts below
        // 3. That bounds n at 127, the size of the corner array below.
        const int n = static_cast<std::int8_t>(poly.vertex_count);
        if (n < 3 || std::size_t{poly.first_vertex} + std::size_t(n) > frame.poly_vertices.size()) continue;
        const Tex tex = services_.texture(poly.texture);
        // A fan of n corners has n - 2 triangles: 5 corners give 3 triangles and 9 vertices.
        const std::uint32_t count = 3u * std::uint32_t(n - 2);
        SceneVertex* out = ring_.reserve(count);
        if (out == nullptr) {
            ++counters.upload_overflows;
            return;
        }
        float ku, kv;
        uv_scale(tex, ku, kv);
        // The fan's corners once, then its triangles (0, k - 1, k).
        SceneVertex corners[127];
        for (int k = 0; k < n; ++k) {
            // The five raw words are x, y, z and then u, v in the game's texture units.
            float raw[5];
            std::memcpy(raw, frame.poly_vertices[poly.first_vertex + std::size_t(k)].raw, sizeof raw);
            const Vec3 world = {raw[0], raw[1], raw[2]};
            Vec3 now, before;
            scene::mat_xform(current, world, now);
            scene::mat_xform(previous, world, before);
            SceneVertex& v = corners[k];
            v = SceneVertex{};
            std::memcpy(v.position, now.data(), sizeof v.position);
            v.uv[0] = raw[3] * ku;
            v.uv[1] = raw[4] * kv;
            std::memcpy(v.normal, before.data(), sizeof v.normal);
        }
        std::uint32_t w = 0;
        for (int k = 2; k < n; ++k) {
            out[w++] = corners[0];
            out[w++] = corners[k - 1];
            out[w++] = corners[k];
        }
        // The start index is taken before the commit, because the draw below needs the place where
        // this fan begins.
        const std::uint32_t first = ring_.next_vertex();
        ring_.commit(count);
        // In exact mode the destination is copied again for each polygon, so the copy includes the
        // polygons recorded before it.
        if (options_.exact565) copy_destination();
        bind_ring();

        DrawConstants cb{};
        cb.flags = kPolyFlags;
        cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
        const std::uint32_t camera = view.camera_record;
        // The sum of the two signed fields is cut back to 16 bits before it becomes a float, so
        // 30000 + 10000 gives -25536. Without guest RAM, or with an address out of range, the bias
        // keeps its initial value.
        if (options_.depth_bias && in.ram.base != nullptr && cached_address(poly.node, 0x7FFFF1u) &&
            cached_address(camera, 0x7FFF37u))
            cb.zbias = static_cast<float>(static_cast<std::int16_t>(in.ram.i16(poly.node + 12) + in.ram.i16(camera + 200)));
        const DrawStateA state = poly_state(poly.r_08, poly.r_02);
        // Gains are asked for just the polygons that leave depth unwritten. The index is the
        // polygon's place in the frame, so skipped polygons do not shift the numbering.
        if (options_.special_effects && state.depth_write == 0) {
            float g0 = 0, g1 = 0, g2 = 0;
            if (services_.spfx_gain(0, static_cast<std::uint32_t>(index), 1, &g0, &g1, &g2)) {
                cb.spfx[0] = g0;
                cb.spfx[2] = g1;
            }
        }
        if (!submitter_.submit(state, cb, &tex, nullptr, false, in.fog_on)) return;
        sink_.draw(first, count);
        ++counters.polys;
        if (log) audit->audit("Y %08X %s %d\n", poly.node, services_.texture_name(poly.texture), n);
    }
}

// Projects particles on the CPU and draws them system by system, in frame order. The previous
// position comes from the history where a match exists. Whatever ends the loop, an open
// arcade-grid smoke pass is closed at the end.
void CapturedDraws::draw_particles(const CapturedDrawInput& in, AuditLog* audit) {
    if (!options_.captured_particles) return;
    const scene::SceneFrame& frame = *in.frame;
    const ViewState& view = *in.view;
    const ViewState& before = in.previous_view != nullptr ? *in.previous_view : view;
    const bool log = audit != nullptr && audit->on();
    const bool seeded = options_.particles != 0 && !options_.exact565;
    // The history must be given the previous frame before the first match call below.
    history_.begin(in.previous);
    bool ended = false;
    for (const scene::ParticleSystem& system : frame.particle_systems) {
        if (ended) break;
        if (system.h_37 == 0xFF || system.particle_count == 0) continue;
        if (std::size_t{system.first_particle} + system.particle_count > frame.particles.size()) continue;
        const std::span<const scene::Particle> particles(frame.particles.data() + system.first_particle,
                                                         system.particle_count);
        const std::uint32_t tid = in.ram.base != nullptr
                                      ? record_tid(in.ram, system.texture, frame.state.model_set_count)
                                      : 0xFFFFFFFFu;
        DrawStateA state = particle_state(system.h_2c, system.flags);
        // The override comes before the profile, the submission and the mask recording, so the
        // state they use is already final for depth writes.
        if (options_.particle_state_flag) state.depth_write = 1;
        const ParticleProfile profile =
            services_.particle_profile(system, particles, state.blend_src, state.blend_dst);
        const Tex tex = services_.texture(tid);
        // Space is reserved for the full particle count, while the commit below takes just the
        // vertices written, as near particles are left out.
        SceneVertex* out = ring_.reserve(3u * system.particle_count);
        if (out == nullptr) {
            ++counters.upload_overflows;
            break;
        }
        float ku, kv;
        uv_scale(tex, ku, kv);
        std::uint32_t written = 0;
        for (const scene::Particle& particle : particles) {
            const Vec3 world = {particle.position[0], particle.position[1], particle.position[2]};
            Vec3 p;
            scene::mat_xform(view.view, world, p);
            // Dropping depths below 10 also keeps the reciprocal finite and at most 0.1 for the
            // projection that follows.
            if (p[2] < 10.0f) continue;
            const float r = 1.0f / p[2];
            // With p = (20, 0, 100), x_scale 400 and x_centre 256, x is 0.2 * 400 + 256 = 336. The
            // size is divided by depth but not multiplied by the view scale: size 50 at that depth
            // gives s = 0.5.
            const float x = p[0] * r * view.x_scale + view.x_centre;
            const float y = p[1] * r * view.y_scale + view.y_centre;
            const float s = particle.size * r;
            // Without a match the current world position is used for the old one, so the particle
            // shows camera motion and none of its own.
            const scene::Particle* match = history_.match(system.node, particle);
            const Vec3 old = match != nullptr
                                 ? Vec3{match->position[0], match->position[1], match->position[2]}
                                 : world;
            Vec3 q;
            scene::mat_xform(before.view, old, q);
            // A previous depth at or behind the eye cannot be divided by, so the current
            // reciprocal replaces it.
            const float rp = q[2] > 1e-6f ? 1.0f / q[2] : r;
            const float xp = q[0] * rp * before.x_scale + before.x_centre;
            const float yp = q[1] * rp * before.y_scale + before.y_centre;
            const float sp = particle.size * rp;
            float rgb[3];
            scene::particle_rgb(particle, rgb);
            float alpha = particle.rgba[scene::kParticleAlpha] / 255.0f;
            // The slot's low 12 bits ride above the alpha in steps of 2, so an alpha of 1.0 cannot
            // run into the next slot. Slot 5 with alpha byte 128 gives 10.502. The largest sum
            // stays below 8192, where a float still resolves steps finer than 1/255.
            if (seeded) alpha += 2.0f * static_cast<float>(static_cast<std::uint16_t>(particle.slot) & 0xFFFu);
            SceneVertex* v = out + written;
            // One triangle holds the whole picture. On a square texture, u and v from 0 to 256
            // fall on x - s/2 to x + s/2 and on y + s down to y; the rest of the triangle lies
            // outside that range.
            set_vertex(v[0], x + s, y + s, r, 384.0f * ku, 0.0f, xp + sp, yp + sp, rgb, alpha);
            set_vertex(v[1], x, y - s, r, 128.0f * ku, 512.0f * kv, xp, yp - sp, rgb, alpha);
            set_vertex(v[2], x - s, y + s, r, -128.0f * ku, 0.0f, xp - sp, yp + sp, rgb, alpha);
            written += 3;
        }
        const std::uint32_t first = ring_.next_vertex();
        ring_.commit(written);

        DrawConstants cb{};
        cb.flags = kParticleFlags;
        cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
        cb.particle[0] = static_cast<float>(profile.element + 1);
        cb.particle[1] = profile.energy;
        cb.particle[2] = profile.seed;
        cb.particle[3] = profile.motion;

        std::uint32_t triangles = written / 3;
        if (written > 0) {
            // The mask keeps the constants as built here, without the exact flag that
            // draw_smoke_lo adds to its own copy.
            if (options_.mask_recording) mask_draws.push_back({first, written, tid, state, cb});
            // Smoke is recognised by its blend factors alone, whatever its texture or profile.
            const bool smoke = state.blend_src == glide_blend::other_colour && state.blend_dst == glide_blend::zero;
            const bool lo = smoke && !options_.exact565 && options_.smoke_grid == 2;
            // A system that is not arcade-grid smoke closes the open smoke pass first, so that it
            // is drawn after the smoke that precedes it. Neighbouring smoke systems share one
            // pass.
            if (smoke_open_ && !lo) {
                services_.smoke_lo_end();
                smoke_open_ = false;
            }
            if (lo) {
                if (!draw_smoke_lo(state, cb, tex, out, first, written, view)) ended = true;
            } else if (smoke && !options_.exact565 && options_.smoke_grid == 1) {
                services_.smoke_full_begin();
                // Both smoke routes submit with fog off, whatever the frame's setting.
                if (submitter_.submit(state, cb, &tex, nullptr, false, false, kParticleModes)) {
                    bind_ring();
                    sink_.draw(first, written);
                    ++counters.smoke_draws;
                } else {
                    ended = true;
                }
                // The end call runs after a refused submission too, because it rebinds the scene
                // targets that the begin call replaced.
                services_.smoke_full_end();
            } else if (!options_.exact565) {
                bind_ring();
                if (submitter_.submit(state, cb, &tex, nullptr, false, in.fog_on, kParticleModes))
                    sink_.draw(first, written);
                else
                    ended = true;
            } else {
                bind_ring();
                for (std::uint32_t t = 0; t < triangles; ++t) {
                    // Each triangle gets a new copy, so overlapping particles of one system see
                    // those drawn before them.
                    copy_destination();
                    if (!submitter_.submit(state, cb, &tex, nullptr, false, in.fog_on, kParticleModes)) break;
                    sink_.draw(first + 3 * t, 3);
                }
            }
        }
        // A system whose submission ended the pass is neither counted nor logged.
        if (ended) break;
        counters.particles += triangles;
        if (log)
            audit->audit("P %08X %s element %d count %u drawn %u blend %u/%u z%d\n", system.node,
                         services_.texture_name(tid), profile.element, system.particle_count, triangles,
                         unsigned{state.blend_src}, unsigned{state.blend_dst}, int{state.depth_write});
    }
    if (smoke_open_) {
        services_.smoke_lo_end();
        smoke_open_ = false;
    }
}

// Splits one system into batches whose boxes do not overlap, because a draw reads the smoke from a
// copy taken before it. A triangle that overlaps the current batch forces a flush and opens the
// next one. The caller closes the pass, also on failure.
bool CapturedDraws::draw_smoke_lo(const DrawStateA& state, const DrawConstants& in_cb, const Tex& tex,
                                  const SceneVertex* vertices, std::uint32_t first, std::uint32_t count,
                                  const ViewState& view) {
    if (!smoke_open_) {
        services_.smoke_lo_begin(view);
        smoke_open_ = true;
    }
    DrawConstants cb = in_cb;
    cb.flags |= draw_flag::exact;
    services_.smoke_lo_source(state.depth_test == 0);
    const std::uint32_t w = options_.smoke_width, h = options_.smoke_height;
    // A coarse bitmap of 8 x 8 pixel cells speeds up the overlap search. A 512 x 384 target has 64
    // x 48 = 3072 cells in 48 words; sizes that are not multiples of 8 round up.
    const std::uint32_t cells_x = (w + 7) / 8, cells_y = (h + 7) / 8;
    smoke_cells_.assign((std::size_t{cells_x} * cells_y + 63) / 64, 0);
    smoke_boxes_.clear();
    smoke_ranges_.clear();
    bind_ring();
    for (std::uint32_t t = 0; t < count / 3; ++t) {
        const SceneVertex* v = vertices + 3 * t;
        float min_x = v[0].position[0], max_x = min_x, min_y = v[0].position[1], max_y = min_y;
        for (int k = 1; k < 3; ++k) {
            min_x = std::min(min_x, v[k].position[0]);
            max_x = std::max(max_x, v[k].position[0]);
            min_y = std::min(min_y, v[k].position[1]);
            max_y = std::max(max_y, v[k].position[1]);
        }
        // Garbage positions (NaN, infinite) from the guest make no box.
        if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) || !std::isfinite(max_y)) continue;
        if (max_x < 0.0f || 384.0f - min_y < 0.0f) continue;
        // Boxes are top-down while the vertices are y up, and they grow by a pixel on each side.
        // For x 10.3 to 14.6 and y 380.2 to 383.5 the box is left 9, top 0 (clamped), right 16,
        // bottom 5. Clamping must precede the casts, since converting a negative or oversized
        // double to unsigned is undefined.
        const double left = std::max(std::floor(double(min_x)) - 1.0, 0.0);
        const double top = std::max(std::floor(384.0 - double(max_y)) - 1.0, 0.0);
        const double right = std::min(std::ceil(double(max_x)) + 1.0, double(w));
        const double bottom = std::min(std::ceil(384.0 - double(min_y)) + 1.0, double(h));
        // This also rejects triangles wholly past the right or bottom edge, where left or top is
        // not clamped.
        if (right <= left || bottom <= top) continue;
        const SmokeBox box{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), 0,
                           static_cast<std::uint32_t>(right), static_cast<std::uint32_t>(bottom), 1};
        // Right and bottom are exclusive, hence the - 1: a right edge of 16 ends in cell column 1,
        // not 2.
        const std::uint32_t cx0 = box.left / 8, cx1 = (box.right - 1) / 8;
        const std::uint32_t cy0 = box.top / 8, cy1 = (box.bottom - 1) / 8;
        bool marked = false;
        for (std::uint32_t cy = cy0; cy <= cy1 && !marked; ++cy)
            for (std::uint32_t cx = cx0; cx <= cx1; ++cx) {
                const std::size_t bit = std::size_t{cy} * cells_x + cx;
                if ((smoke_cells_[bit / 64] >> (bit % 64)) & 1u) {
                    marked = true;
                    break;
                }
            }
        // Unmarked cells prove that nothing overlaps, but a marked one does not prove an overlap:
        // boxes over columns 0 to 3 and 4 to 7 share a cell. The exact test then runs over the
        // batch, and touching edges do not count.
        if (marked) {
            const bool overlap = std::any_of(smoke_boxes_.begin(), smoke_boxes_.end(), [&](const SmokeBox& b) {
                return box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom;
            });
            if (overlap && !flush_smoke(state, cb, tex)) return false;
        }
        // Marking comes after a possible flush, which clears the cells; marked earlier, this box
        // would be lost from the new batch.
        for (std::uint32_t cy = cy0; cy <= cy1; ++cy)
            for (std::uint32_t cx = cx0; cx <= cx1; ++cx) {
                const std::size_t bit = std::size_t{cy} * cells_x + cx;
                smoke_cells_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        smoke_boxes_.push_back(box);
        const std::uint32_t at = first + 3 * t;
        // Adjacent triangles merge into one range: those at 300 and 303 become {300, 6}. A skipped
        // triangle starts a new range.
        if (!smoke_ranges_.empty() && smoke_ranges_.back().first + smoke_ranges_.back().count == at)
            smoke_ranges_.back().count += 3;
        else
            smoke_ranges_.push_back({at, 3});
    }
    return flush_smoke(state, cb, tex);
}

// Copies the batch's boxes into the smoke source, submits once and draws the ranges, in that
// order, so that the shader reads the smoke as it stood before the batch. Boxes, ranges and cells
// are cleared together, as they describe the same batch. After a refusal they stay filled until
// the next draw_smoke_lo resets them.
bool CapturedDraws::flush_smoke(const DrawStateA& state, const DrawConstants& cb, const Tex& tex) {
    if (smoke_ranges_.empty()) return true;
    services_.smoke_lo_copy(smoke_boxes_);
    if (!submitter_.submit(state, cb, &tex, nullptr, false, false, kParticleModes)) return false;
    for (const Range& r : smoke_ranges_) sink_.draw(r.first, r.count);
    ++counters.smoke_draws;
    smoke_boxes_.clear();
    smoke_ranges_.clear();
    std::fill(smoke_cells_.begin(), smoke_cells_.end(), 0);
    return true;
}

}  // namespace qel::scene_render
