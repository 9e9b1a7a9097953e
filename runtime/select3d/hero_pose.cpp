/*
 * Turns packed animation tracks into node transforms, then walks the node tree into a list of
 * scene objects to draw. For each animated node, decode_track yields angles, translation and scale
 * at the wanted time, one of the two matrix builders turns the angles into a rotation, and
 * HeroStore::pose writes the result into the node's guest memory. HeroStore::collect reads those
 * node fields back, multiplying local matrices down from the root. The two meet only through that
 * memory, so a rig must be posed before it is collected, or the walk returns the earlier
 * transforms.
 */
#include "runtime/select3d/hero_pose.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/select3d/hero_store.h"
#include "runtime/scene/assets/model_sets.h"

namespace qel::select3d {

using scene::model_sets::usable;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;

float read_f32(const scene::GuestRam& ram, uint64_t address, float otherwise) {
    return usable(address, 4) ? ram.f32(static_cast<uint32_t>(address)) : otherwise;
}

// The channel slots of a pose in stored order: rotation, translation, scale.
float* slot(Pose& p, int group, int axis) {
    // The group numbers match the flag layout, in which bit 4 * group + axis marks a channel as
    // present.
    return group == 0 ? &p.rotation[axis] : group == 1 ? &p.translation[axis] : &p.scale[axis];
}

}  // namespace

void load_absolute(float* rotation, float* translation, float* scale, int flags, const scene::GuestRam& ram,
                   uint32_t address) {
    float* groups[3] = {rotation, translation, scale};
    // A 64-bit cursor cannot wrap round to low memory when the key lies near the top of the 32-bit
    // address space.
    uint64_t at = address;
    for (int g = 0; g < 3; ++g)
        for (int a = 0; a < 3; ++a) {
            const float neutral = g == 2 ? 1.0f : 0.0f;
            // Bits 0..2 are rotation x, y, z, bits 4..6 translation and bits 8..10 scale. Only a
            // present channel moves the cursor on, so flags 0x0021 (rotation x, translation y)
            // read two floats, at address and address + 4.
            if (flags & (1 << (4 * g + a))) {
                groups[g][a] = read_f32(ram, at, neutral);
                at += 4;
            } else {
                groups[g][a] = neutral;
            }
        }
}

// Scans the key mask from frame 1 to the first key at or after t, keeping the last key before t in
// prev and the newest in next, then blends the two. The scan cannot jump ahead, because a delta
// key has a value only as the sum of the keys before it.
void decode_track(const scene::GuestRam& ram, uint32_t data, const uint32_t* tables, uint16_t flags,
                  uint16_t channels, int frames, float t, Pose& pose) {
    pose = Pose{};
    if (!(flags & track_flags::kChannels)) return;
    // A constant track has no key mask: data points straight at its single absolute key, whatever
    // the time.
    if (flags & track_flags::kConstant) {
        load_absolute(pose.rotation, pose.translation, pose.scale, flags, ram, data);
        return;
    }
    const int count = frames > 1 ? frames : 1;
    // One mask bit per frame, rounded up to whole 32-bit words: 32 frames give 63 >> 3 = 7, cut to
    // 4 bytes, and 33 frames give 8. The first absolute key follows the mask.
    const uint32_t mask_bytes = (static_cast<uint32_t>(count + 31) >> 3) & ~3u;
    const uint64_t base = uint64_t{data} + mask_bytes;
    Pose prev, next;
    // Frame 0 counts as a key whatever its mask bit says. With prev and next equal from the start,
    // a time of 0 or less, or a track with no further keys, gives this key.
    load_absolute(prev.rotation, prev.translation, prev.scale, flags, ram, static_cast<uint32_t>(base));
    next = prev;
    int prev_frame = 0, next_frame = 0;
    if (t > 0) {
        Pose running = prev;
        uint32_t n = 0;
        for (int j = 1; j < count; ++j) {
            const uint64_t word = uint64_t{data} + 4u * static_cast<uint32_t>(j >> 5);
            // Frame j is bit j & 31 of word j >> 5, so frame 37 is bit 5 of the second word. An
            // unreadable mask word counts as holding no keys.
            if (!usable(word, 4) || !((ram.u32(static_cast<uint32_t>(word)) >> (j & 31)) & 1u)) continue;
            ++n;
            if (flags & track_flags::kDelta) {
                // A delta key is one byte per present channel, packed after the one absolute key:
                // with 3 channels the second delta key (n = 2) starts at base + 12 + 3. Each byte
                // picks a float from its group's table to add to the running value.
                uint64_t at = base + 4u * channels + uint64_t{channels} * (n - 1);
                for (int g = 0; g < 3; ++g)
                    for (int a = 0; a < 3; ++a) {
                        if (!(flags & (1 << (4 * g + a)))) continue;
                        const uint32_t b = usable(at, 1) ? ram.u8(static_cast<uint32_t>(at)) : 0;
                        ++at;
                        *slot(running, g, a) += read_f32(ram, uint64_t{tables[g]} + 4u * b, 0.0f);
                    }
            } else {
                // Absolute keys all have the size of the first, so with 3 channels key n = 2 lies
                // at base + 24. An address past 32 bits gives the neutral pose instead of a
                // wrapped read.
                const uint64_t at = base + uint64_t{4u} * channels * n;
                if (at <= 0xFFFFFFFFu)
                    load_absolute(running.rotation, running.translation, running.scale, flags, ram,
                                  static_cast<uint32_t>(at));
                else
                    running = Pose{};
            }
            next = running;
            next_frame = j;
            // The first key at or after t ends the scan with prev and next on either side of t. If
            // there is none, both rest on the last key and the pose holds there.
            if (static_cast<float>(j) < t) {
                prev = next;
                prev_frame = j;
                continue;
            }
            break;
        }
    }
    // Within an eighth of a frame of the next key, that key is taken whole. With keys at frames 4
    // and 8, t = 5 blends with f = 0.25 while t = 7.9 gives key 8 unchanged. The frame comparison
    // also keeps the divisor above zero.
    if (next_frame > prev_frame && static_cast<float>(next_frame) - t > 0.125f) {
        const float f = (t - static_cast<float>(prev_frame)) / static_cast<float>(next_frame - prev_frame);
        pose = prev;
        for (int a = 0; a < 3; ++a) {
            const float d = next.rotation[a] - prev.rotation[a];
            // A step of a quarter turn or more is not blended; the angle stays at prev until the
            // next key takes over. Angles such as 3.1 and -3.1, close as directions, therefore do
            // not sweep the long way round through zero.
            if (std::fabs(d) < kQuarterTurn) pose.rotation[a] = prev.rotation[a] + d * f;
            pose.translation[a] = prev.translation[a] + (next.translation[a] - prev.translation[a]) * f;
            pose.scale[a] = prev.scale[a] + (next.scale[a] - prev.scale[a]) * f;
        }
    } else {
        pose = next;
    }
    // Shifts an angle by at most one turn towards (-pi, pi]: 3.5 becomes about -2.78, and -pi
    // becomes pi.
    for (float& r : pose.rotation) {
        if (r > kPi)
            r -= kTwoPi;
        else if (r <= -kPi)
            r += kTwoPi;
    }
}

// In column-vector terms this is Rx(x) * Ry(-y) * Rz(z) multiplied out; zero angles give the
// identity.
void mat_from_angles3(float* m, const float* angles) {
    const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    m[0] = cz * cy;
    m[1] = -sz * cy;
    m[2] = -sy;
    m[3] = sz * cx - cz * sy * sx;
    m[4] = cz * cx + sx * sy * sz;
    m[5] = -sx * cy;
    m[6] = sx * sz + cx * cz * sy;
    m[7] = sx * cz - cx * sy * sz;
    m[8] = cx * cy;
}

// The reverse product, Rz(z) * Ry(-y) * Rx(x). Both builders agree when only one angle is nonzero
// but not in general, so the track's kAngles2 bit has to choose between them.
void mat_from_angles2(float* m, const float* angles) {
    const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    m[0] = cy * cz;
    m[1] = -sx * sy * cz - cx * sz;
    m[2] = -cx * sy * cz + sx * sz;
    m[3] = cy * sz;
    m[4] = cx * cz - sx * sy * sz;
    m[5] = -cx * sy * sz - sx * cz;
    m[6] = sy;
    m[7] = cy * sx;
    m[8] = cy * cx;
}

void HeroStore::pose(HeroRig& rig, int sequence, float t, const std::array<float, 12>& root) {
    using namespace layout;
    for (uint32_t i = 0; i < 12; ++i) wf(rig.root + 0x3C + 4 * i, root[i]);
    const int seq_count = static_cast<int>(rig.seqs.size());
    // A bad sequence falls back to the ready one; if that is out of range too, sequence 0 is used
    // with a single frame.
    if (sequence < 0 || sequence >= seq_count) sequence = rig.ready_seq;
    int frames = 1;
    if (sequence >= 0 && sequence < seq_count)
        frames = rig.seqs[static_cast<size_t>(sequence)].frames;
    else
        sequence = 0;
    const uint32_t tables[3] = {r32(rig.keys), r32(rig.keys + 4), r32(rig.keys + 8)};
    const uint32_t data_base = r32(rig.keys + 0x0C);
    // Object swaps go by the nearest whole frame, while tracks use the fractional t.
    const int flip_frame = static_cast<int>(std::floor(t + 0.5f));
    const scene::GuestRam view = guest();
    const uint32_t objects = object_count(rig.model);
    for (const HeroRig::Node& node : rig.nodes) {
        const uint32_t a = node.address;
        if (node.kind == 1) {
            Pose p;
            uint16_t flags = 0;
            // A node's track is an array of 8-byte headers, one per sequence: flags, channel
            // count, then the data offset from data_base. Without a readable header flags stay 0,
            // and the node gets the identity rotation at its pivot.
            const uint64_t header = uint64_t{static_cast<uint32_t>(node.track)} + 8u * static_cast<uint32_t>(sequence);
            if (node.track != 0 && usable(header, 8)) {
                const uint32_t h = static_cast<uint32_t>(header);
                flags = view.u16(h);
                decode_track(view, data_base + view.u32(h + 4), tables, flags, view.u16(h + 2), frames, t, p);
            }
            float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (flags & track_flags::kChannels) {
                if (flags & track_flags::kAngles2)
                    mat_from_angles2(m, p.rotation);
                else
                    mat_from_angles3(m, p.rotation);
            }
            for (uint32_t i = 0; i < 9; ++i) wf(a + 0x3C + 4 * i, m[i]);
            for (uint32_t i = 0; i < 3; ++i) wf(a + 0x60 + 4 * i, p.translation[i] + node.pivot[i]);
            if (flags & track_flags::kScaleChannels) {
                for (uint32_t i = 0; i < 3; ++i) wf(a + 0x30 + 4 * i, p.scale[i]);
                // collect reads the scale at 0x30 only while this bit is set, so clearing it is
                // enough to drop a scale left by an earlier pose.
                w32(a + 4, r32(a + 4) | kScaled);
            } else {
                w32(a + 4, r32(a + 4) & ~kScaled);
            }
        } else if (node.kind == 2 && node.flip != 0) {
            const uint64_t record = uint64_t{static_cast<uint32_t>(node.flip)} + 40u * static_cast<uint32_t>(sequence);
            if (!usable(record, 40)) continue;
            const uint32_t r = static_cast<uint32_t>(record);
            const std::string name = text(r, 32);
            const int g = name.empty() ? -1 : find_object(rig.model, name);
            if (g < 0) {
                w32(a + 4, r32(a + 4) | kHidden);
                continue;
            }
            const int c = view.i16(r + 0x24), s = view.i16(r + 0x26);
            // Inside the window s..s+c-1 the object number advances with the frame: s = 10, c = 4
            // and t = 11.6 give flip frame 12 and object g + 2. Outside it a one-object record
            // keeps g and a longer one shows object 0.
            int shown = (s <= flip_frame && flip_frame < s + c) ? g + (flip_frame - s) : (c == 1 ? g : 0);
            if (shown < 0 || static_cast<uint32_t>(shown) >= objects) shown = g;
            // The type byte must be 2 for collect to emit the node, and new_node leaves it at 1
            // when no object was found. The number at 0x10 and the record address at 0x14 have to
            // change together.
            ram[a - kGuestBase] = 2;
            w32(a + 0x10, static_cast<uint32_t>(rig.model) << 16 | static_cast<uint32_t>(shown));
            w32(a + 0x14, model_image(rig.model) + kModelHeader + kObjectRecord * static_cast<uint32_t>(shown));
            w32(a + 4, r32(a + 4) & ~kHidden);
        }
    }
}

// Walks depth first with an explicit stack and appends to out without clearing it. Each entry
// carries its parent's world matrix, so siblings do not affect one another.
void HeroStore::collect(const HeroRig& rig, const std::array<float, 12>& parent, const std::array<float, 12>& camera,
                        std::vector<scene::SceneObject>& out) const {
    using namespace layout;
    struct Item {
        uint32_t node;
        scene::Mat34 parent;
        uint16_t depth;
    };
    const scene::GuestRam view = guest();
    std::vector<Item> stack;
    stack.push_back({rig.root, parent, 1});
    // Each node of the area is visited at most once in a well-formed tree; the
    // bound ends a damaged one.
    for (uint32_t visits = 0; !stack.empty() && visits <= (kNodeAreaEnd - kNodeArea) / kNodeSize; ++visits) {
        const Item item = stack.back();
        stack.pop_back();
        const uint32_t node = item.node;
        if (!usable(node, kNodeSize)) continue;
        const uint32_t flags = view.u32(node + 4);
        // This skips the link reads below, so neither the children of a cut node nor the siblings
        // chained after it are walked.
        if (flags & kBranchCut) continue;
        scene::Mat34 local;
        view.copy(local.data(), node + 0x3C, 48);
        scene::Vec3 scale = {1, 1, 1};
        const bool scaled = (flags & kScaled) != 0;
        if (scaled) view.copy(scale.data(), node + 0x30, 12);
        const scene::Mat34 world =
            scaled ? scene::mat_concat_scaled(item.parent, local, scale) : scene::mat_concat(item.parent, local);
        // Hiding affects the node alone; its children are still visited and take their place from
        // its matrix.
        if (!(flags & kHidden) && view.u8(node) == 2) {
            scene::SceneObject o;
            o.node = node;
            o.serial = 1;
            o.node_18 = view.u32(node + 0x18);
            const uint32_t identity = view.u32(node + 0x10);
            o.model_low = static_cast<uint16_t>(identity);
            o.model_set = static_cast<uint16_t>(identity >> 16);
            o.model = view.u32(node + 0x14);
            o.flags = flags;
            o.node_08 = view.u32(node + 0x08);
            o.extra_texture = view.u32(node + 0x28);
            o.node_2c = view.i16(node + 0x2C);
            o.node_02 = view.i16(node + 0x02);
            o.node_0c = view.i16(node + 0x0C);
            o.node_0e = view.i16(node + 0x0E);
            o.node_flags = 16;
            o.depth = item.depth;
            o.scaled = scaled ? 1 : 0;
            for (int i = 0; i < 3; ++i) o.scale[i] = scale[i];
            o.local = local;
            o.world_raw = world;
            o.world = world;
            o.view = scene::mat_concat(camera, world);
            if (usable(o.model, kObjectRecord)) {
                o.model_04 = view.f32(o.model + 0x04);
                const uint32_t kind = view.u32(o.model + 0x08);
                if (kind >= 1 && kind <= 4) {
                    o.part = o.model + 0x0C;
                    o.part_flags = view.u32(o.model + 0x10);
                }
                if (o.part_flags & 8u) {
                    o.part_marked = 1;
                    o.part_byte = view.u8(o.model + 0x28);
                }
            }
            // Both alpha calls need fields filled in above: the part flags must already be read
            // from the model record.
            o.deferred = scene::alpha_deferred(o.flags, o.part_flags, o.node_02, false) ? 1 : 0;
            o.sort_key = scene::alpha_sort_key(world, o.flags);
            if (o.part != 0) out.push_back(o);
        }
        const uint32_t next = view.u32(node + 0x20), child = view.u32(node + 0x1C);
        // The root's own sibling link is ignored, which keeps the walk inside this rig. The child
        // is pushed last and so popped first, giving a parent, then its subtree, then its next
        // sibling.
        if (next != 0 && node != rig.root) stack.push_back({next, item.parent, item.depth});
        if (child != 0) stack.push_back({child, world, static_cast<uint16_t>(item.depth + 1)});
    }
}

}  // namespace qel::select3d
