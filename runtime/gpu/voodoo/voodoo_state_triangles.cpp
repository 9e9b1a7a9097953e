// GPU Voodoo renderer: triangle commands of the replayed chip state: the
// register triangle with its sub-pixel adjustment and LOD base, the setup
// unit and command-FIFO vertex packets, fast fills and buffer swaps.
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"

namespace qel::gpu {
namespace {

// Moves bit 23 up to bit 31 and shifts back arithmetically, so the upper byte is dropped and bit
// 23 becomes the sign: 0x00FFFFFF gives -1.
int32_t sext24(uint32_t v) { return int32_t(v << 8) >> 8; }
int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

// floor(256 * log2(1 + i / 128)).
const std::array<int32_t, 128>& log2_table() {
    // Built once, on first use. The index is the top seven mantissa bits of a double, so lod_base
    // needs no logarithm per triangle.
    static const std::array<int32_t, 128> table = [] {
        std::array<int32_t, 128> t{};
        for (int i = 0; i < 128; ++i) t[size_t(i)] = int32_t(std::floor(256.0 * std::log2(1.0 + i / 128.0)));
        return t;
    }();
    return table;
}

// Level of detail for a pixel step, in 1/256 units, from the longer of the x and y texture
// gradients. The gradients carry 32 fraction bits, so dsdx = 2^32 with the others zero gives d =
// 2^64, biased exponent 1087, 1087 * 256 - 278272 = 0, and a base of 0. Doubling dsdx gives 256.
int32_t lod_base(const VoodooState::Tmu& t) {
    const double sx = double(t.dsdx), tx = double(t.dtdx), sy = double(t.dsdy), ty = double(t.dtdy);
    const double d = std::max(sx * sx + tx * tx, sy * sy + ty * ty);
    // Seven mantissa bits stay below the exponent. The sign bit is zero because d is a sum of
    // squares, and d = 0 simply yields q = 0 and a very negative result.
    const uint64_t q = std::bit_cast<uint64_t>(d) >> 45;
    const int64_t v = int64_t(q >> 7) * 256 + log2_table()[q & 127] - 278272;
    // d is a squared length, so halving its logarithm takes the square root.
    return int32_t(v / 2);
}

// Converting a NaN or out-of-range float to an integer is undefined in C++, so those inputs give
// the minimum value instead. The test is written as a negated range so that NaN, which fails both
// comparisons, lands there too.
int32_t to_i32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return int32_t(0x80000000u);
    return int32_t(v);
}
int64_t to_i64(float v) {
    if (!(v >= -9223372036854775808.0f && v < 9223372036854775808.0f)) return INT64_MIN;
    return int64_t(v);
}

// Fills six consecutive words from base: start, dx and dy, each with its low half first.
void put64(TriPlanes& p, int base, int64_t start, int64_t dx, int64_t dy) {
    const int64_t v[3] = {start, dx, dy};
    for (int i = 0; i < 3; ++i) {
        p.words[size_t(base + 2 * i)] = int32_t(uint32_t(uint64_t(v[i])));
        p.words[size_t(base + 2 * i + 1)] = int32_t(uint32_t(uint64_t(v[i]) >> 32));
    }
}

// Vertex fields by position: x, y, z, wb, r, g, b, a, s0, t0, w0, s1, t1, w1.
enum : int { vx, vy, vz, vwb, vr, vg, vb, va, vs0, vt0, vw0, vs1, vt1, vw1 };

}  // namespace

void VoodooState::triangle() {
    if (backend_ == nullptr) return;
    // Runs before the draw state is gathered, ahead of anything this triangle does.
    flush_lfb();
    DrawState ds{};
    if (!fill_draw_state(ds)) return;
    auto& r = fbi_regs_;
    // Bit 26 turns on the sub-pixel adjustment, which moves each start value from vertex A to the
    // centre of its pixel. Coordinates have four fraction bits, so the centre is at 8. With a
    // fraction of 4, dx is 4 and the start moves by gradient * 4 / 16, a quarter of a pixel step.
    if (ds.fbzColorPath & (1u << 26)) {
        const int32_t dx = 8 - int32_t(r[vreg::vertexAx] & 15);
        const int32_t dy = 8 - int32_t(r[vreg::vertexAy] & 15);
        // The x gradient of a colour sits 8 registers after its start and the y gradient 16 after.
        // The sums use unsigned arithmetic so that overflow wraps instead of being undefined.
        for (uint32_t start : {vreg::startR, vreg::startG, vreg::startB, vreg::startA}) {
            const uint32_t gx = uint32_t(sext24(r[start + 8])), gy = uint32_t(sext24(r[start + 16]));
            const int32_t adj = int32_t(gx * uint32_t(dx) + gy * uint32_t(dy)) >> 4;
            r[start] = uint32_t(sext24(r[start])) + uint32_t(adj);
        }
        // Depth uses the full 32 bits of its registers, so unlike the colours it is not
        // sign-extended from 24.
        r[vreg::startZ] += uint32_t(int32_t(r[vreg::dZdX] * uint32_t(dx) + r[vreg::dZdY] * uint32_t(dy)) >> 4);
        auto adjust = [&](int64_t& start, int64_t gx, int64_t gy) {
            start = int64_t(uint64_t(start) +
                            uint64_t(int64_t(uint64_t(gx) * uint64_t(int64_t(dx)) + uint64_t(gy) * uint64_t(int64_t(dy))) >> 4));
        };
        adjust(fbi_startw_, fbi_dwdx_, fbi_dwdy_);
        // Both texture units are adjusted whatever tmu_mask says, since this changes register
        // state and not just the draw.
        for (Tmu& t : tmus_) {
            adjust(t.starts, t.dsdx, t.dsdy);
            adjust(t.startt, t.dtdx, t.dtdy);
            adjust(t.startw, t.dwdx, t.dwdy);
        }
    }
    for (unsigned i = 0; i < 2; ++i)
        if (ds.tmu_mask & (1u << i)) ds.texture[i] = prepare_texture(i);
    // The table has to reach the backend before the triangle that may use it.
    send_fog_if_needed();

    TriangleSetup setup;
    TriPlanes& p = setup.planes;
    // Vertex registers hold signed 16-bit coordinates with four fraction bits, so 0x00A4 is 10.25.
    const int32_t ax = sext16(r[vreg::vertexAx]), ay = sext16(r[vreg::vertexAy]);
    const int32_t bx = sext16(r[vreg::vertexBx]), by = sext16(r[vreg::vertexBy]);
    const int32_t cx = sext16(r[vreg::vertexCx]), cy = sext16(r[vreg::vertexCy]);
    setup.x[0] = float(ax) / 16.0f;
    setup.x[1] = float(bx) / 16.0f;
    setup.x[2] = float(cx) / 16.0f;
    setup.y[0] = float(ay) / 16.0f;
    setup.y[1] = float(by) / 16.0f;
    setup.y[2] = float(cy) / 16.0f;
    // The arithmetic shift rounds down, also for negative values: -1 (a sixteenth left of zero)
    // becomes pixel -1, not 0.
    p.words[0] = ax >> 4;
    p.words[1] = ay >> 4;
    const uint32_t colours[4] = {vreg::startR, vreg::startG, vreg::startB, vreg::startA};
    // Words 2 to 13 hold start, dx and dy for red, green, blue and alpha in turn. The adjusted
    // starts may have grown past 24 bits, and sext24 wraps them again here.
    for (int c = 0; c < 4; ++c) {
        p.words[size_t(2 + 3 * c)] = sext24(r[colours[c]]);
        p.words[size_t(3 + 3 * c)] = sext24(r[colours[c] + 8]);
        p.words[size_t(4 + 3 * c)] = sext24(r[colours[c] + 16]);
    }
    p.words[14] = int32_t(r[vreg::startZ]);
    p.words[15] = int32_t(r[vreg::dZdX]);
    p.words[16] = int32_t(r[vreg::dZdY]);
    p.words[17] = (ds.tmu_mask & 1) ? lod_base(tmus_[0]) : 0;
    p.words[18] = (ds.tmu_mask & 2) ? lod_base(tmus_[1]) : 0;
    put64(p, 19, fbi_startw_, fbi_dwdx_, fbi_dwdy_);
    // Each texture unit takes 18 words for s, t and w, so unit 0 fills words 25 to 42 and unit 1
    // fills 43 to 60.
    for (int i = 0; i < 2; ++i) {
        const Tmu& t = tmus_[size_t(i)];
        put64(p, 25 + 18 * i, t.starts, t.dsdx, t.dsdy);
        put64(p, 31 + 18 * i, t.startt, t.dtdx, t.dtdy);
        put64(p, 37 + 18 * i, t.startw, t.dwdx, t.dwdy);
    }
    // Equal cross products mean zero area, and nothing is drawn. The products need 64 bits because
    // a difference can reach 65535. Testing this late keeps the register adjustments, texture
    // preparation and fog upload for such triangles as well.
    if (int64_t(bx - ax) * (cy - ay) == int64_t(by - ay) * (cx - ax)) return;
    backend_->triangle(ds, setup);
}

// The vertex in the setup registers. Its z is sVz, as the device's setup
// unit takes it, so that setup-unit triangles get the same depth planes.
VoodooState::SetupVertex VoodooState::setup_vertex_from_registers() const {
    const auto f = [&](uint32_t reg) { return std::bit_cast<float>(fbi_regs_[reg]); };
    // The order must match the vx to vw1 positions, because the setup code picks fields by index.
    return {f(vreg::sVx),    f(vreg::sVy),    f(vreg::sVz),   f(vreg::sWb),   f(vreg::sRed),
            f(vreg::sGreen), f(vreg::sBlue),  f(vreg::sAlpha), f(vreg::sS_W0), f(vreg::sT_W0),
            f(vreg::sWtmu0), f(vreg::sS_W1),  f(vreg::sT_W1),  f(vreg::sWtmu1)};
}

void VoodooState::begin_triangle() {
    const SetupVertex v = setup_vertex_from_registers();
    // Filling all three slots puts the first vertex in slot 0, where a fan keeps it, and lets a
    // strip shift it down to slot 0 as the next two arrive.
    setup_vertices_ = {v, v, v};
    setup_count_ = 1;
}

void VoodooState::draw_triangle() {
    const SetupVertex v = setup_vertex_from_registers();
    continue_vertex(v);
}

void VoodooState::continue_vertex(const SetupVertex& v) {
    // Bit 16 selects a fan, which keeps slot 0. For vertices A, B, C, D both modes draw ABC first;
    // then a strip draws BCD and a fan ACD.
    if ((fbi_regs_[vreg::sSetupMode] & (1u << 16)) == 0) setup_vertices_[0] = setup_vertices_[1];
    setup_vertices_[1] = setup_vertices_[2];
    setup_vertices_[2] = v;
    ++setup_count_;
    if (setup_count_ >= 3) setup_and_draw_triangle();
}

void VoodooState::setup_and_draw_triangle() {
    if (backend_ == nullptr) return;
    for (SetupVertex& v : setup_vertices_)
        for (int k : {vx, vy}) {
            // Limits the coordinates to what a signed 16-bit value with four fraction bits can
            // hold: 2047.9375 * 16 is 32767. The clamped values stay in the slots, so later
            // triangles sharing the vertex use the same position.
            float& c = v[size_t(k)];
            if (std::isnan(c))
                c = 0.0f;
            else if (c < -2048.0f)
                c = -2048.0f;
            else if (c >= 2048.0f)
                c = 2047.9375f;
        }
    const SetupVertex& v0 = setup_vertices_[0];
    const SetupVertex& v1 = setup_vertices_[1];
    const SetupVertex& v2 = setup_vertices_[2];
    // Despite their names, dy1 and dy2 are x differences and dx1 and dx2 are y differences; each
    // is named after the gradient it helps compute. The area is twice the signed area: A(0,0),
    // B(16,0), C(0,16) gives 256.
    const float dy1 = v0[vx] - v1[vx], dx1 = v0[vy] - v2[vy];
    const float dy2 = v0[vx] - v2[vx], dx2 = v0[vy] - v1[vy];
    const float area = dy1 * dx1 - dy2 * dx2;
    const uint32_t mode = fbi_regs_[vreg::sSetupMode];
    if (mode & (1u << 17)) {
        bool sign = (mode & (1u << 18)) != 0;
        // Winding alternates along a strip, so the sign to cull flips on every second triangle:
        // the first has count 3 and keeps it, the next has count 4 and flips. Fans and bit 19
        // switch this off.
        if ((mode & ((1u << 16) | (1u << 19))) == 0 && (setup_count_ & 1) == 0) sign = !sign;
        // Culling returns before any register is written. With the sign clear, a zero area is
        // culled too.
        if (sign == (area < 0)) return;
    }
    auto& r = fbi_regs_;
    auto coord = [](float c) { return uint32_t(sext16(uint32_t(int32_t(c * 16.0f)))); };
    r[vreg::vertexAx] = coord(v0[vx]);
    r[vreg::vertexAy] = coord(v0[vy]);
    r[vreg::vertexBx] = coord(v1[vx]);
    r[vreg::vertexBy] = coord(v1[vy]);
    r[vreg::vertexCx] = coord(v2[vx]);
    r[vreg::vertexCy] = coord(v2[vy]);

    // Scales for 12 fraction bits in colour, alpha and depth and 32 in w, s and t. A zero area
    // makes these infinite, which to_i32 and to_i64 absorb.
    const float c = 4096.0f / area;
    const float w = 4294967296.0f / area;
    struct Plane32 {
        int32_t start, dx, dy;
    };
    struct Plane64 {
        int64_t start, dx, dy;
    };
    // Solves the plane through the three vertex values, starting at vertex A. In the 256-area
    // triangle above, red 0, 160, 0 gives dx = (-160 * -16) * 16 = 40960, which is 10 per pixel.
    auto plane32 = [&](int k) {
        const float pa = v0[size_t(k)], pb = v1[size_t(k)], pc = v2[size_t(k)];
        return Plane32{to_i32(pa * 4096.0f), to_i32(((pa - pb) * dx1 - (pa - pc) * dx2) * c),
                       to_i32(((pa - pc) * dy1 - (pa - pb) * dy2) * c)};
    };
    auto plane64 = [&](int k) {
        const float pa = v0[size_t(k)], pb = v1[size_t(k)], pc = v2[size_t(k)];
        return Plane64{to_i64(pa * 4294967296.0f), to_i64(((pa - pb) * dx1 - (pa - pc) * dx2) * w),
                       to_i64(((pa - pc) * dy1 - (pa - pb) * dy2) * w)};
    };
    auto store32 = [&](uint32_t start_reg, const Plane32& p) {
        r[start_reg] = uint32_t(p.start);
        r[start_reg + 8] = uint32_t(p.dx);
        r[start_reg + 16] = uint32_t(p.dy);
    };
    auto store_w = [&](Tmu& t, const Plane64& p) {
        t.startw = p.start;
        t.dwdx = p.dx;
        t.dwdy = p.dy;
    };
    auto store_st = [&](Tmu& t, const Plane64& s, const Plane64& tt) {
        t.starts = s.start;
        t.dsdx = s.dx;
        t.dsdy = s.dy;
        t.startt = tt.start;
        t.dtdx = tt.dx;
        t.dtdy = tt.dy;
    };
    // The low mode bits choose which parameters are recomputed; the others keep their register
    // values.
    if (mode & 1) {
        store32(vreg::startR, plane32(vr));
        store32(vreg::startG, plane32(vg));
        store32(vreg::startB, plane32(vb));
    }
    if (mode & 2) store32(vreg::startA, plane32(va));
    if (mode & 4) store32(vreg::startZ, plane32(vz));
    // The order of the w steps matters: Wb goes to the FBI and both texture units, then W0 may
    // replace it in both units, and W1 in unit 1 alone.
    if (mode & 8) {
        const Plane64 p = plane64(vwb);
        fbi_startw_ = p.start;
        fbi_dwdx_ = p.dx;
        fbi_dwdy_ = p.dy;
        store_w(tmus_[0], p);
        store_w(tmus_[1], p);
    }
    if (mode & 16) {
        const Plane64 p = plane64(vw0);
        store_w(tmus_[0], p);
        store_w(tmus_[1], p);
    }
    if (mode & 32) {
        const Plane64 s = plane64(vs0), t = plane64(vt0);
        store_st(tmus_[0], s, t);
        store_st(tmus_[1], s, t);
    }
    if (mode & 64) store_w(tmus_[1], plane64(vw1));
    if (mode & 128) store_st(tmus_[1], plane64(vs1), plane64(vt1));
    triangle();
}

void VoodooState::vertex_packet(const uint32_t* words, uint64_t count) {
    if (backend_ == nullptr) {
        // Without a backend the packet is not decoded, but a triangle packet still resets the
        // count, so a later continuation needs three more vertices before it draws.
        if (count != 0 && (words[0] & 7) == 3) setup_count_ = 0;
        return;
    }
    const glide::DecodeResult result = decoder_.decode_into(packet_, words, count, 0);
    // Incomplete packets are errors here too; they carry no message, hence the substitute text.
    if (result.status != glide::DecodeStatus::ok)
        throw std::runtime_error("vertex packet does not decode: " +
                                 (result.error.empty() ? std::string("incomplete packet") : result.error));
    for (const glide::Packet::Item& item : packet_.items) {
        const auto* batch = std::get_if<glide::VertexBatch>(&item);
        if (batch == nullptr) continue;
        // Culling, fan mode and parameter selection read this register, so it must be set before
        // the first vertex.
        fbi_regs_[vreg::sSetupMode] = batch->setup_mode;
        for (size_t i = 0; i < batch->vertices.size(); ++i) {
            const glide::Vertex& in = batch->vertices[i];
            using F = glide::Vertex::Field;
            const SetupVertex v = {in.value(F::x),  in.value(F::y),  in.value(F::z),  in.value(F::wb),
                                   in.value(F::r),  in.value(F::g),  in.value(F::b),  in.value(F::a),
                                   in.value(F::s0), in.value(F::t0), in.value(F::w0), in.value(F::s1),
                                   in.value(F::t1), in.value(F::w1)};
            // Command 0 is a list of separate triangles, so six vertices begin at 0 and 3 and draw
            // after 2 and 5. Command 1 begins a new strip or fan at its first vertex, and command
            // 2 continues the previous one.
            const bool begins = (i == 0 && batch->command <= 1) || (batch->command == 0 && i % 3 == 0);
            if (begins) {
                setup_vertices_ = {v, v, v};
                setup_count_ = 1;
            } else {
                continue_vertex(v);
            }
        }
    }
}

void VoodooState::fastfill() {
    if (backend_ == nullptr) return;
    flush_lfb();
    DrawState ds{};
    if (!fill_draw_state(ds)) return;
    // With both the colour and the auxiliary write enables clear, there is nothing to fill.
    if ((ds.fbzMode & (3u << 9)) == 0) return;
    if (ds.clip_left >= ds.clip_right || ds.clip_top >= ds.clip_bottom) return;
    uint32_t top = ds.clip_top, bottom = ds.clip_bottom;
    // With bit 17 set, row y maps to Y - y. Clip rows 10 to 19 with Y = 479 become 460 to 469, so
    // top is 460 and the exclusive bottom is 470. Rows that would fall below zero are cut off,
    // which also keeps the unsigned subtraction from wrapping.
    if (ds.fbzMode & (1u << 17)) {
        const uint32_t y0 = ds.clip_top, y1 = ds.clip_bottom, Y = ds.y_origin;
        if (Y < y0) return;
        top = Y < y1 ? 0 : Y - y1 + 1;
        bottom = Y - y0 + 1;
    }
    backend_->fastfill(ds, ds.clip_left, ds.clip_right, top, bottom);
}

void VoodooState::swap(uint32_t value) {
    flush_lfb();
    checkpoint_fb_.clear();
    // Bit 9 asks for no buffer exchange, yet the flush and the checkpoint clearing above still
    // take place.
    if (value & (1u << 9)) return;
    if (buffer_count_ == 0) buffer_count_ = 2;
    // Buffers rotate in a ring: with three, front 1 and back 2 become front 2 and back 0.
    front_buffer_ = (front_buffer_ + 1) % buffer_count_;
    back_buffer_ = front_buffer_ + 1 == buffer_count_ ? 0 : front_buffer_ + 1;
}

void VoodooState::send_fog_if_needed() {
    // Sends the table once and then relies on fog_sent_, so code that changes the fog tables must
    // clear the flag for the change to reach the backend.
    if (fog_sent_ || backend_ == nullptr) return;
    backend_->set_fog_table(fog_blend_, fog_delta_);
    fog_sent_ = true;
}

}  // namespace qel::gpu
