// Delivery of the frame through the DAC and the entries that write depth.

// Entries that write depth. The compiler marks every pixel entry of a text
// as replacing depth once any of them declares a depth output, so these are
// compiled only with QEL_WRITES_DEPTH.
#if defined(QEL_WRITES_DEPTH)
float PSDownDepth(PostOut i) : SV_Depth {
    uint w, h;
    dsttex.GetDimensions(w, h);
    float2 q = (floor(i.pos.xy) + 0.5) * float2(w, h) * lo.zw;
    return dsttex.Load(int3(min(int2(q), int2(w, h) - 1), 0)).r;
}

float PSDownDepthMS(PostOut i) : SV_Depth {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float2 q = (floor(i.pos.xy) + 0.5) * float2(w, h) * lo.zw;
    return depth_ms.Load(min(int2(q), int2(w, h) - 1), 0);
}

struct DeliverOut {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
    float depth : SV_Depth;
};

// The delivered colour at pixel p: depth of field, the title camera's
// softening and grade, then the DAC. DEPTH_AT reads the depth of a pixel.
#define DELIVER_COLOUR(NAME, DEPTH_AT)                                                                  \
    float3 NAME(int2 p, float depth) {                                                                  \
        uint w, h;                                                                                      \
        post_col.GetDimensions(w, h);                                                                   \
        float3 c = post_col.Load(int3(p, 0)).rgb;                                                       \
        float scale = float(h) / 384.0;                                                                 \
        if (finish.x > 0.5 && depth > 0.0) {                                                            \
            float coc = saturate(abs(depth - finish.z) * 8.0) * 1.5 * scale;                            \
            if (coc > 0.35) {                                                                           \
                float3 sum = c * 2.0;                                                                   \
                float total = 2.0;                                                                      \
                [unroll] for (int k = 0; k < 16; ++k) {                                                 \
                    float ring = k < 8 ? 0.5 : 1.0;                                                     \
                    float a = 6.2831853 * (float(k & 7) + (k < 8 ? 0.0 : 0.5)) / 8.0;                   \
                    int2 q = clamp(p + int2(round(float2(cos(a), sin(a)) * coc * ring)), int2(0, 0),    \
                                   int2(w, h) - 1);                                                     \
                    if (DEPTH_AT(q) > depth * 1.5) continue;                                            \
                    sum += post_col.Load(int3(q, 0)).rgb;                                               \
                    total += 1.0;                                                                       \
                }                                                                                       \
                c = sum / total;                                                                        \
            }                                                                                           \
        }                                                                                               \
        if (finish.y > 0.0) {                                                                           \
            if (depth <= 0.0) {                                                                         \
                float r = 1.1 * scale * finish.y;                                                       \
                float3 soft = c;                                                                        \
                [unroll] for (int k = 0; k < 4; ++k) {                                                  \
                    int2 o = int2(k == 0 ? 1 : (k == 1 ? -1 : 0), k == 2 ? 1 : (k == 3 ? -1 : 0));      \
                    int2 q = clamp(p + int2(round(float2(o) * r)), int2(0, 0), int2(w, h) - 1);         \
                    soft += post_col.Load(int3(q, 0)).rgb;                                              \
                }                                                                                       \
                c = soft / 5.0;                                                                         \
            }                                                                                           \
            c = lerp(c, c * float3(1.06, 1.0, 0.9), finish.y);                                          \
        }                                                                                               \
        return dac(c);                                                                                  \
    }

float depth_at(int2 q) { return dsttex.Load(int3(q, 0)).r; }
float depth_at_ms(int2 q) {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float d = 0.0;
    for (uint k = 0u; k < s; ++k) d = max(d, depth_ms.Load(q, int(k)));
    return d;
}
DELIVER_COLOUR(deliver_colour, depth_at)
DELIVER_COLOUR(deliver_colour_ms, depth_at_ms)

DeliverOut PSDeliver(PostOut i) {
    DeliverOut o;
    int2 p = int2(i.pos.xy);
    float depth = depth_at(p);
    o.colour = float4(deliver_colour(p, depth), 1.0);
    o.motion = post_mv.Load(int3(p, 0)).rg;
    o.depth = depth;
    return o;
}

DeliverOut PSDeliverMS(PostOut i) {
    DeliverOut o;
    int2 p = int2(i.pos.xy);
    float depth = depth_at_ms(p);
    o.colour = float4(deliver_colour_ms(p, depth), 1.0);
    o.motion = post_mv.Load(int3(p, 0)).rg;
    o.depth = depth;
    return o;
}

#endif  // QEL_WRITES_DEPTH
