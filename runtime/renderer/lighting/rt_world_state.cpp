/*
 * Keeps geometry records from earlier frames in a table and decides for the objects of the world
 * list which reuse an entry, which are built again and which are left out. prepass runs before the
 * object loop: it adds the instances of usable entries itself and puts the objects to build into
 * draw. Their records come back through remember, stored under the same world_key that prepass
 * looks up. Both methods weigh an entry's generation, look and age, so their age limits belong
 * together. sweep later trims the table and drops expired requests.
 */
#include "runtime/renderer/lighting/rt_world_state.h"

#include <algorithm>

#include "runtime/renderer/frame/frame_info.h"

namespace qel::scene_render {

namespace {

// A single record whose c0[3] is not exactly 1.0 gives the whole mesh mask 2; an empty list gives
// 1.
uint8_t record_mask(const rt::GeoRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (records[i].c0[3] != 1.0f) return 2;
    return 1;
}

uint64_t bytes_of(const RtWorldState::Entry& e) { return uint64_t{e.records.size()} * sizeof(rt::GeoRecord); }

// flush sets the total to 0 but leaves the entries in place, so a later subtraction can exceed the
// total; the min keeps the unsigned value from wrapping.
void forget(uint64_t& bytes, const RtWorldState::Entry& e) { bytes -= std::min<uint64_t>(bytes, bytes_of(e)); }

}  // namespace

void RtWorldState::configure(int world_mode, float world_radius) {
    mode = world_mode;
    radius = world_radius;
    const RtWorldLimits l = rt_world_limits(world_mode, world_radius, true);
    budget = l.budget;
    idle_frames = l.idle_frames;
    max_entries = l.max_entries;
}

void RtWorldState::prepass(const scene::SceneFrame& frame, const ViewState& view, float aspect,
                           uint64_t frame_number, WorldInstances& instances, std::vector<uint32_t>* churn_ids) {
    draw.clear();
    hits = builds = 0;
    frame_keys.clear();
    for (const scene::SceneObject& o : frame.objects) frame_keys.push_back(rtw::identity_key(o));
    std::sort(frame_keys.begin(), frame_keys.end());
    if (!frame.rt_world) return;
    const std::vector<scene::SceneObject>& list = *frame.rt_world;

    const uint32_t n = uint32_t(frame.objects.size());
    // The subtraction wraps for n above 7592, but over_budget holds from n = 7592 on (7592 + 600 =
    // 8192) and turns every object away first. With n = 7000 the limit is 592, or budget if that
    // is smaller.
    const uint32_t limit = std::min(uint32_t(7592u - n), budget);
    const bool over_budget = uint64_t{n} + 600 > 8191;
    float light[3];
    rtw::key_light_view(frame.state.key_light, view.view, &view.camera[3], light);
    const rtw::Region A = rtw::make_region(view, aspect, radius, 1.0f, light);
    // In mode 1 a new object must pass A, while one used last frame stays until it leaves the
    // larger B, so an object at the edge does not flicker in and out.
    const rtw::Region B = rtw::make_region(view, aspect, radius, 1.2f, light);
    done.assign(list.size(), 0);
    // Reads the count left by an earlier prepass, so it must come before the reset below: 65 or
    // more deferred builds raise the limit from 32 to 64.
    const uint32_t build_limit = deferred >= 65 ? 64 : 32;
    kept = over = deferred = 0;
    uint32_t requests = 0;

    // At frame 100 an entry with last_used 99 is fresh and one with 98 is not.
    auto fresh_of = [&](uint64_t key) {
        auto it = res.find(key);
        return it != res.end() && it->second.last_used + 1 >= frame_number;
    };
    // Fresh entries go first, so objects already shown take the limited places before new ones do.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t idx = 0; idx < list.size(); ++idx) {
            const scene::SceneObject& o = list[idx];
            const uint64_t key = rtw::world_key(o);
            const bool fresh = fresh_of(key);
            if ((pass == 0) != fresh || done[idx]) continue;
            if (std::binary_search(frame_keys.begin(), frame_keys.end(), rtw::identity_key(o))) {
                done[idx] = 1;
                continue;
            }
            const scene::Mat34 to_view = scene::mat_concat(view.view, o.world);
            const float centre[3] = {to_view[9], to_view[10], to_view[11]};
            if (mode == 1) {
                if (!rtw::relevant(fresh ? B : A, centre, o.model_04)) continue;
                if (fresh && !rtw::relevant(A, centre, o.model_04)) ++kept;
            }
            if (over_budget || draw.size() + hits >= limit) {
                ++over;
                continue;
            }
            done[idx] = 1;
            auto it = res.find(key);
            const bool usable = it != res.end() && it->second.generation == generation &&
                                it->second.look == rtw::appearance_key(o) && instances.has_blas(it->second.mesh);
            if (usable) {
                Entry& e = it->second;
                const uint64_t age = frame_number - e.built;
                // When the build limit is used up, an aged entry is not refreshed and its old
                // records stay in use.
                const bool refresh = ((e.changing && age > 15) || (e.animated && age >= 9)) && requests < build_limit;
                if (!refresh) {
                    const std::array<float, 12> rows = transform_rows(to_view);
                    instances.add_instance(e.mesh, rows.data(), e.records.data(), uint32_t(e.records.size()), e.mask,
                                           e.alpha);
                    if (churn_ids) churn_ids->push_back(o.node);
                    e.last_used = frame_number;
                    ++hits;
                    continue;
                }
            }
            if (requests >= build_limit) {
                ++deferred;
                continue;
            }
            auto p = pending.find(key);
            // A key requested at frame 100 is stored as 130, so it is not requested again through
            // frame 129 unless remember clears it.
            if (p != pending.end() && p->second > frame_number) continue;
            pending[key] = frame_number + 30;
            scene::SceneObject copy = o;
            copy.view = to_view;
            draw.push_back(copy);
            ++requests;
        }
    }
}

void RtWorldState::remember(const scene::SceneObject& o, const void* mesh, bool alpha, bool requested,
                            const rt::GeoRecord* records, uint32_t count, bool changing, bool animated,
                            uint64_t now) {
    const uint64_t key = rtw::world_key(o);
    Entry& e = res[key];
    const uint32_t look = rtw::appearance_key(o);
    // An unrequested object with a matching entry only moves last_used, up to age 8 if changing or
    // animated and up to 30 otherwise, which saves copying the records every frame. A requested
    // object always replaces its entry.
    if (!requested && !e.records.empty() && e.mesh == mesh && e.generation == generation && e.look == look) {
        const uint64_t age = now - e.built;
        if ((e.changing || e.animated) ? age <= 8 : age <= 30) {
            e.last_used = now;
            return;
        }
    }
    // The old size must come off the total before assign changes it.
    forget(bytes, e);
    e.mesh = mesh;
    e.records.assign(records, records + count);
    e.mask = record_mask(records, count);
    e.alpha = alpha ? 1 : 0;
    e.changing = changing ? 1 : 0;
    e.animated = animated ? 1 : 0;
    e.generation = generation;
    e.look = look;
    e.built = now;
    e.last_used = now;
    bytes += bytes_of(e);
    if (requested) {
        ++hits;
        ++builds;
        pending.erase(key);
    }
}

void RtWorldState::sweep(uint64_t now) {
    if (now % 64 != 0) return;
    for (auto it = res.begin(); it != res.end();) {
        if (now - it->second.last_used > idle_frames) {
            forget(bytes, it->second);
            it = res.erase(it);
        } else {
            ++it;
        }
    }
    if (res.size() > max_entries) {
        std::vector<uint64_t> used;
        used.reserve(res.size());
        for (const auto& [key, e] : res) used.push_back(e.last_used);
        const size_t at = used.size() - max_entries;
        std::nth_element(used.begin(), used.begin() + std::ptrdiff_t(at), used.end());
        const uint64_t cut = used[at];
        for (auto it = res.begin(); it != res.end();) {
            // With 6150 entries and a maximum of 6144, at is 6 and cut is the seventh-lowest
            // last_used. Entries tied with cut stay, so the table can remain above the maximum.
            if (it->second.last_used < cut) {
                forget(bytes, it->second);
                it = res.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::erase_if(pending, [&](const auto& p) { return p.second < now; });
}

}  // namespace qel::scene_render
