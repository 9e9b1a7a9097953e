// Ripple simulation: one step of the 256 x 256 grid.
cbuffer RippleCB : register(b0) {
    float4 grid;      // origin x, origin z (world), cell size, 1/256
    float4 shift_dt;  // scroll x, scroll z (cells), time step, frame counter
    float4 params;    // rain rate, continue flag, trail decay, stamp count
    float4 stamp_p[32];  // x, z, radius, wave
    float4 stamp_t[32];  // trail, wake, vx, vz
};

Texture2D<float4> state_in : register(t0);
RWTexture2D<float4> state_out : register(u0);

// Thomas Wang's integer hash; its low 24 bits as a value in 0..1.
float wang(uint n) {
    n = (n ^ 61u) ^ (n >> 16);
    n *= 9u;
    n ^= n >> 4;
    n *= 0x27D4EB2Du;
    n ^= n >> 15;
    return float(n & 0xFFFFFFu) / 16777216.0;
}

float height_at(int2 c) { return state_in.Load(int3(c, 0)).r; }

[numthreads(8, 8, 1)]
void CSRippleStep(uint3 id : SV_DispatchThreadID) {
    if (id.x >= 256u || id.y >= 256u) return;
    int2 p = int2(id.xy);
    int2 sp = p + int2(round(shift_dt.xy));
    float dt = shift_dt.z;
    float h = 0.0, prev = 0.0, trail = 0.0, wake = 0.0;
    if (params.y > 0.0 && all(sp >= 1) && all(sp <= 254)) {
        float4 c = state_in.Load(int3(sp, 0));
        float lap = (height_at(sp + int2(-1, 0)) + height_at(sp + int2(1, 0)) + height_at(sp + int2(0, -1)) +
                     height_at(sp + int2(0, 1))) / 4.0 - c.r;
        float c_step = clamp(dt * 26.0, 0.0, 0.42);
        h = clamp((c.r + (c.r - c.g) * exp(-4.5 * dt) + lap * c_step * 1.45) * exp(-2.4 * dt), -1.5, 1.5);
        prev = c.r;
        trail = saturate(max(0.0, c.b - params.z * dt));
        wake = saturate(max(0.0, c.a * exp(-2.2 * dt)));
    }
    float2 world = grid.xy + (float2(p) + 0.5) * grid.z;
    uint count = uint(min(params.w, 32.0));
    float stamp_scale = clamp(dt * 60.0, 0.25, 1.5);
    [loop] for (uint k = 0u; k < count; ++k) {
        float r = max(stamp_p[k].z, 0.25);
        float2 d = world - stamp_p[k].xy;
        float d2 = dot(d, d);
        if (d2 >= 2.25 * r * r) continue;
        float q = sqrt(max(d2, 0.000001)) / r;
        if (abs(stamp_p[k].w) > 0.0001) {
            float ring = exp(-14.0 * (q - 0.55) * (q - 0.55)) - 0.65 * exp(-10.0 * q * q);
            h = clamp(h + ring * stamp_p[k].w * stamp_scale, -1.5, 1.5);
        }
        if (stamp_t[k].x > 0.0001) trail = saturate(max(trail, smoothstep(1.0, 0.22, q) * stamp_t[k].x));
        if (stamp_t[k].y > 0.0001) wake = saturate(max(wake, smoothstep(1.15, 0.25, q) * stamp_t[k].y));
    }
    if (params.x > 0.01 && dt > 0.0001) {
        uint tick = uint(shift_dt.w);
        uint h0 = (uint(p.x) * 73856093u) ^ (uint(p.y) * 19349663u) ^ (tick * 83492791u);
        float probability = params.x * 0.0012 * clamp(dt * 60.0, 0.25, 2.0);
        if (wang(h0) < probability) h = clamp(h + (wang(h0 ^ 0x9E3779B9u) < 0.5 ? 0.22 : -0.22), -1.5, 1.5);
    }
    int e = min(min(p.x, 255 - p.x), min(p.y, 255 - p.y));
    float fade = smoothstep(2.0, 22.0, float(e));
    state_out[p] = float4(h, prev, trail, wake) * fade;
}
