// The capture's special nodes: poly lists, particle rings, sprites and blit
// lists, and the game's text drawn as glyph blits.
#include <algorithm>
#include <cmath>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene {

using namespace ram_layout;

namespace {

// Turns the nodes that the walk left in frame.others into polys, particle systems, sprites and
// blits, then adds one blit per drawn text glyph. read_special_nodes picks a reader by node kind,
// and the readers follow guest pointers into flat vectors of the frame. A poly or particle system
// stores its first index and count into a shared vector, so its elements must be appended without
// a break. The work relies on read_state and the walk having filled the camera, the state and
// frame.others, and sprites share the track table that scene objects use.
constexpr uint32_t kParticleHeaderSize = 0x130;
constexpr uint32_t kBlitSize = 80;

// An address outside the four listed gives 255; the system and its particles are still recorded.
uint8_t particle_motion(uint32_t update) {
    switch (update) {
        case 0x800C01ACu: return 0;
        case 0x800C01E4u: return 1;
        case 0x800C0224u: return 2;
        case 0x800C0274u: return 3;
        default: return 255;
    }
}

// Truncation toward zero into 32 bits; out-of-range values saturate.
int32_t truncate_i32(double v) {
    // NaN compares false with both bounds, so without this test it would reach the cast, which is
    // undefined for values that do not fit. In-range values drop their fraction: -3.7 becomes -3.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void SceneCapture::read_special_nodes(const GuestRam& ram, SceneFrame& frame) {
    for (size_t i = 0; i < frame.others.size(); ++i) {
        const OtherNode node = frame.others[i];
        if (node.kind == 6)
            read_poly_list(ram, frame, node);
        else if (node.kind == 12)
            read_particle_system(ram, frame, node);
        else if (node.kind == 8)
            read_sprite(ram, frame, node);
    }
    // Blit lists take a second pass so that their blits follow one another in walk order, with the
    // text glyphs after them. The position in frame.others is stored as each blit's list number.
    for (size_t i = 0; i < frame.others.size(); ++i)
        if (frame.others[i].kind == 9) read_blit_list(ram, frame, frame.others[i], static_cast<uint16_t>(i));
    read_text(ram, frame);
}

// The node's data points at a header holding the first record at +0 and the vertex array at +4;
// records are chained through their word at +0x1C.
void SceneCapture::read_poly_list(const GuestRam& ram, SceneFrame& frame, const OtherNode& node) const {
    const uint32_t h = node.data;
    if (!GuestRam::valid(h, 16)) return;
    uint32_t record = ram.u32(h);
    const uint32_t vertices = ram.u32(h + 4);
    // The limit counts skipped records as well, so a chain that loops back on itself still ends.
    for (uint32_t n = 0; n < kMaxPolysPerList && GuestRam::valid(record, 0x24); ++n) {
        // Read as signed: bytes from 0x80 up become negative and are skipped, which caps a poly at
        // 127 vertices.
        const int8_t count = static_cast<int8_t>(ram.u8(record));
        if (ram.u8(record + 1) == 0 && count > 0) {
            Poly p;
            p.record = record;
            p.node = node.node;
            p.texture = ram.u32(record + 4);
            p.r_08 = ram.u32(record + 8);
            p.r_02 = ram.u8(record + 2);
            p.r_10 = ram.u16(record + 0x10);
            p.first_vertex = static_cast<uint32_t>(frame.poly_vertices.size());
            int taken = 0;
            for (; taken < count; ++taken) {
                // Vertices are 24 bytes apart, of which the first 20 are kept. With r_10 = 10, the
                // third vertex is number 12 and lies at vertices + 288.
                const uint32_t v = vertices + 24u * (p.r_10 + uint32_t(taken));
                if (!GuestRam::valid(v, 24)) break;
                ram.copy(frame.poly_vertices.emplace_back().raw, v, 20);
            }
            // Holds the number really copied, which is below the record's count when a vertex
            // address was invalid, and may be 0.
            p.vertex_count = static_cast<uint8_t>(taken);
            frame.polys.push_back(p);
        }
        record = ram.u32(record + 0x1C);
        if (record == 0) break;
    }
}

// Walks a ring of 16-bit words from the newest particle back to the oldest. A system whose ring
// fails the checks is still recorded, with no particles.
void SceneCapture::read_particle_system(const GuestRam& ram, SceneFrame& frame, const OtherNode& node) const {
    const uint32_t h = node.data;
    if (!GuestRam::valid(h, kParticleHeaderSize)) return;
    ParticleSystem ps;
    ps.node = node.node;
    ps.header = h;
    ps.flags = node.flags;
    ps.h_2c = ram.u16(h + 0x2C);
    ps.capacity = ram.u16(h + 0x2E);
    ps.h_37 = ram.u8(h + 0x37);
    ps.age_bits = ram.u8(h + 0x34);
    ps.index_bits = ram.u8(h + 0x35);
    ps.phase_age = ram.u8(h + 0x60);
    ps.h_61 = ram.u8(h + 0x61);
    ps.update = ram.u32(h + 0x6C);
    ps.motion = particle_motion(ps.update);
    ps.texture = ram.u32(h + 0x84);
    ps.h_88 = ram.u32(h + 0x88);
    ps.base_age = ram.u16(h + 0x7A);
    ps.gravity = ram.f32(h + 0x90);
    ps.speed = ram.f32(h + 0x80);
    ram.copy(ps.keys, h + 0xD8, 80);
    ps.first_particle = static_cast<uint32_t>(frame.particles.size());

    const uint32_t c = ps.capacity;
    const uint32_t oldest = ram.u32(h + 0x70);
    const uint32_t ring = ram.u32(h + 0x08);
    uint32_t newest = ram.u32(h + 0x74);
    const uint32_t ring_end = ring + 2 * c;
    // Both cursors must lie inside the ring at an even distance from its start. Stepping back by 2
    // then lands exactly on the ring start, where the wrap is tested, and reaches the oldest entry
    // within c steps.
    const bool ring_ok = c != 0 && oldest != 0 && (ring & 0x80000000u) && GuestRam::offset(ring) <= kGuestRamSize - 2 * c &&
                         ring <= oldest && oldest < ring_end && ring <= newest && newest < ring_end &&
                         ((oldest - ring) & 1u) == 0 && ((newest - ring) & 1u) == 0;
    if (ring_ok) {
        // The remainder keeps the two widths at 15 or less, so their sum is at most 30 and the
        // shifts below stay defined for 32 bits.
        const uint32_t age_bits = ps.age_bits % 16, index_bits = ps.index_bits % 16;
        const uint32_t age_mask = (1u << age_bits) - 1, index_mask = (1u << index_bits) - 1;
        const uint32_t velocities = ram.u32(h + 0x0C), origins = ram.u32(h + 0x10);
        float age = ps.base_age;
        for (uint32_t n = 0; n < c; ++n) {
            const uint16_t t = ram.u16(newest);
            // The low bits of the word hold an age step, the middle bits a velocity index and the
            // rest an origin index. With 5 age bits and 6 index bits, 0x1A43 gives step 3,
            // velocity 18 and origin 3.
            const uint32_t v = velocities + 12u * ((uint32_t{t} >> age_bits) & index_mask);
            const uint32_t o = origins + 12u * (uint32_t{t} >> (age_bits + index_bits));
            // A bad address ends the walk instead of skipping one entry; particles already
            // appended stay.
            if (!GuestRam::valid(v, 12) || !GuestRam::valid(o, 12)) break;
            Particle& p = frame.particles.emplace_back();
            p.slot = static_cast<int16_t>((newest - ring) / 2);
            p.word = t;
            p.age = age;
            ram.copy(p.velocity, v, 12);
            ram.copy(p.origin, o, 12);
            // Runs once the word, age and both vectors are in place. ps.particle_count is not yet
            // set here.
            particle_evaluate(ps, p);
            // Tested after the append, so the oldest particle is included.
            if (newest == oldest) break;
            newest = newest == ring ? ring_end - 2 : newest - 2;
            // The step belongs to the next older particle, hence added last. With a base age of 2
            // and a step of 3 in the newest word, the first two ages are 2 and 5.
            age += float(t & age_mask);
        }
    }
    ps.particle_count = static_cast<uint32_t>(frame.particles.size()) - ps.first_particle;
    frame.particle_systems.push_back(ps);
}

// A sprite is appended even when its 80-byte record is invalid; it then carries just the node's
// fields, positions and serial.
void SceneCapture::read_sprite(const GuestRam& ram, SceneFrame& frame, const OtherNode& node) {
    SpriteNode s;
    s.node = node.node;
    s.flags = node.flags;
    s.node_02 = ram.u16(node.node + 2);
    for (int i = 0; i < 3; ++i) s.position[i] = node.position[i];
    Vec3 view;
    mat_xform(frame.camera.view, {node.position[0], node.position[1], node.position[2]}, view);
    for (int i = 0; i < 3; ++i) s.view_position[i] = view[i];
    const uint32_t r = node.data;
    if (GuestRam::valid(r, kBlitSize)) {
        s.sprite = r;
        s.texture = ram.u32(r);
        s.s_04 = ram.u8(r + 4);
        s.s_05 = ram.u8(r + 5);
        s.s_06 = ram.u16(r + 6);
        for (int i = 0; i < 4; ++i) s.s_08[i] = ram.i16(r + 8 + 2 * i);
        ram.copy(s.s_10, r + 0x10, 20);
        s.s_24 = ram.u32(r + 0x24);
        ram.copy(s.s_34, r + 0x34, 16);
    }
    Track& t = track(node.node);
    // The serial rises when the node is new or was absent from the preceding capture. Seen in
    // captures 10 and 11, it keeps its serial; missing in 12 and back in 13, it gets a new one.
    if (t.serial == 0 || t.last_sequence + 1 != sequence) ++t.serial;
    t.last_sequence = sequence;
    s.serial = t.serial;
    frame.sprites.push_back(s);
}

void SceneCapture::read_blit_list(const GuestRam& ram, SceneFrame& frame, const OtherNode& node, uint16_t list) const {
    const uint32_t forced_record = ram.u32(kForcedBlitRecord);
    const uint32_t forced_set = ram.u32(kForcedBlitSet);
    const uint32_t marked_record = ram.u32(kMarkedBlitRecord);
    const int32_t forced_frame = ram.i32(kForcedBlitFrame);
    uint32_t b = ram.u32(node.node + 0x14);
    for (uint32_t n = 0; n < kMaxBlitsPerList && b != 0 && GuestRam::valid(b, kBlitSize); ++n) {
        // Fetched up front because hidden blits, those with a nonzero byte at +4, are passed over
        // but still lead to the next one.
        const uint32_t next = ram.u32(b + 0x48);
        if (ram.u8(b + 4) == 0) {
            BlitRecord r = read_blit_record(ram, b);
            r.list = list;
            if (b == marked_record && r.x == 368 && (r.y == -304 || r.y == -236)) r.kind = 3;
            // The override applies to a single record, and just while that record's texture
            // belongs to the forced set. The set number is checked against the set count before it
            // indexes the table.
            if (b == forced_record && forced_frame >= 0 && forced_set == (r.texture >> 16) &&
                forced_set < frame.state.model_set_count) {
                const uint32_t d = ram.u32(kModelSetTable + 4 * forced_set);
                // The 0x68 bytes checked include the word at +0x64, which is the exclusive upper
                // bound for the frame.
                if (GuestRam::valid(d, 0x68) && uint32_t(forced_frame) < ram.u32(d + 0x64)) {
                    frame.blit_frame_override = forced_frame;
                    // Replaces a kind 3 given just above.
                    r.kind = 2;
                    // Shift binds tighter than or: set 5 with frame 3 gives 0x00050003.
                    r.texture = uint32_t(forced_frame) | forced_set << 16;
                }
            }
            frame.blits.push_back(r);
        }
        b = next;
    }
}

void SceneCapture::read_text(const GuestRam& ram, SceneFrame& frame) const {
    const int32_t n = std::max(ram.i32(kTextCountA), ram.i32(kTextCountB));
    if (n <= 0) return;
    const uint32_t count = std::min(uint32_t(n), kMaxTextRecords);
    // Records with flag bit 6 clear are drawn in the first pass and those with it set in the
    // second, so the latter come later in frame.blits.
    for (uint8_t pass = 0; pass < 2; ++pass) {
        for (uint32_t index = 0; index < count; ++index) {
            const uint32_t t = kTextRecords + 44 * index;
            const uint16_t text_flags = ram.u16(t + 0x2A);
            if (((text_flags >> 6) & 1u) != pass) continue;
            const uint32_t font = ram.u32(t + 0x20);
            const uint32_t text = ram.u32(t + 0x0C);
            if (font >= kFonts || text < 0x80000000u || text > 0x807FFFFFu) continue;
            const uint32_t f = ram.u32(kFontTable + 4 * font);
            if (!GuestRam::valid(f, 12)) continue;
            const uint32_t glyphs = ram.u32(f + 4);
            const uint32_t glyph_count = ram.u32(f + 8);
            const int32_t blank_advance = ram.i32(kFontBlankAdvance + 4 * font);
            const float width_scale = ram.f32(t + 0x10), advance_scale = ram.f32(t + 0x14),
                        height_scale = ram.f32(t + 0x18);
            int32_t pen = ram.i32(t);
            TextRun run;
            run.string_index = index;
            run.font = font;
            // clean drops to false when the characters read do not map plainly to drawn glyphs;
            // ended records that the terminating zero was found.
            bool clean = true, ended = false;
            for (uint32_t i = 0; i < kMaxTextChars; ++i) {
                const uint32_t at = text + i;
                if (GuestRam::offset(at) >= kGuestRamSize) break;
                const uint8_t ch = ram.u8(at);
                if (ch == 0) {
                    ended = true;
                    break;
                }
                run.text.push_back(static_cast<char>(ch));
                if (ch < 0x20 || ch > 0x7E) clean = false;
                // The character stays in run.text but draws nothing and leaves the pen where it
                // is.
                if (ch >= glyph_count) {
                    clean = false;
                    continue;
                }
                // Glyph records are 40 bytes, indexed directly by character code: 'A' (65) lies at
                // glyphs + 2600.
                const uint32_t y = glyphs + 40u * ch;
                if (!GuestRam::valid(y, 40)) {
                    clean = false;
                    break;
                }
                const int32_t width = ram.i32(y + 0x0C);
                if (width != 0) {
                    BlitRecord g;
                    g.record = y;
                    g.texture = ram.u32(y);
                    g.byte_8 = ram.u8(y + 4);
                    g.byte_9 = ram.u8(t + 0x28);
                    g.half_10 = text_flags;
                    g.x = pen;
                    g.y = ram.i32(t + 4);
                    g.w = truncate_i32(double(width) * width_scale);
                    g.h = truncate_i32(double(ram.i32(y + 0x10)) * height_scale);
                    g.params[0] = ram.f32(t + 0x08);
                    ram.copy(&g.params[1], y + 0x14, 16);
                    g.word_48 = ram.u32(t + 0x24);
                    g.kind = 1;
                    g.pass = pass;
                    g.list = static_cast<uint16_t>(index);
                    frame.blits.push_back(g);
                    // A space with a width of its own is drawn like any glyph, and marks the run
                    // as not clean.
                    if (ch == ' ') clean = false;
                    // The pen moves by the unscaled glyph width times the advance scale, not by
                    // g.w, and is truncated at every character. From 100, two glyphs of width 15
                    // at scale 0.5 give 107 and then 114, not 115; summing first would shift text.
                    pen = truncate_i32(double(pen) + double(width) * double(advance_scale));
                } else if (ch == ' ') {
                    // A space without a width takes its advance from the font's entry in a
                    // separate table.
                    pen = truncate_i32(double(pen) + double(blank_advance) * double(advance_scale));
                } else {
                    clean = false;
                }
            }
            if (!run.text.empty()) {
                // A string cut off by the character limit, the end of RAM or a bad glyph address
                // has no terminator seen, so it is not clean.
                run.clean = clean && ended;
                frame.texts.push_back(std::move(run));
            }
        }
    }
}

}  // namespace qel::scene
