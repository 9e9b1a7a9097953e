// The tessellation stages: displacement and PN triangles.

float2 pixel_of(float4 clip) { return clip.xy / max(clip.w, 1e-6) * 0.5 * rt.xy; }

// Every interpolant of three vertices mixed by barycentric weights.
VsOut mix3(VsOut a, VsOut b, VsOut c, float3 t) {
    VsOut o;
    o.opos = a.opos * t.x + b.opos * t.y + c.opos * t.z;
    o.pos = a.pos * t.x + b.pos * t.y + c.pos * t.z;
    o.uv = a.uv * t.x + b.uv * t.y + c.uv * t.z;
    o.uv1 = a.uv1 * t.x + b.uv1 * t.y + c.uv1 * t.z;
    o.uva = a.uva * t.x + b.uva * t.y + c.uva * t.z;
    o.col = a.col * t.x + b.col * t.y + c.col * t.z;
    o.cur = a.cur * t.x + b.cur * t.y + c.cur * t.z;
    o.prev = a.prev * t.x + b.prev * t.y + c.prev * t.z;
    o.vnrm = a.vnrm * t.x + b.vnrm * t.y + c.vnrm * t.z;
    o.vpos = a.vpos * t.x + b.vpos * t.y + c.vpos * t.z;
    return o;
}

// A view position moved to `view`: projected again, the previous position
// moved by the same clip offset, depth bias and jitter applied.
VsOut reprojected(VsOut o, float3 view) {
    float4 clip = project_with(view, viewp, true);
    o.prev += clip - o.cur;
    o.cur = clip;
    o.vpos.xyz = view;
    o.pos = jittered(depth_biased(clip, view.z));
    return o;
}

struct DisplacePatch {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float usable : DISPLACE_USABLE;
};

bool relief_ultra() { return ((uint(relief.w) >> 13) & 1u) != 0u; }

// Displacement: a patch is tessellated only beyond twice the near plane;
// an edge gets one step per 20 pixels (13.5 ultra), up to the draw's largest
// factor.
bool displace_usable(float nearest) { return nearest > 2.0 * screen.z; }
float displace_edge_factor(float pixels, bool usable, uint relief_flags) {
    float largest = max(float((relief_flags >> 9) & 15u), 1.0);
    float step = ((relief_flags >> 13) & 1u) != 0u ? 13.5 : 20.0;
    return usable ? clamp(pixels / step, 1.0, largest) : 1.0;
}

DisplacePatch HSConst(InputPatch<VsOut, 3> p) {
    DisplacePatch o;
    float nearest = min(p[0].vpos.z, min(p[1].vpos.z, p[2].vpos.z));
    bool usable = displace_usable(nearest);
    float sum = 0.0;
    [unroll] for (int e = 0; e < 3; ++e) {
        float2 a = pixel_of(p[(e + 1) % 3].cur), b = pixel_of(p[(e + 2) % 3].cur);
        float f = displace_edge_factor(length(a - b), usable, uint(relief.w));
        o.edges[e] = f;
        sum += f;
    }
    o.inside = usable ? sum / 3.0 : 1.0;
    o.usable = usable ? 1.0 : 0.0;
    return o;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("HSConst")]
[maxtessfactor(16.0)]
VsOut HS(InputPatch<VsOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }

[domain("tri")]
VsOut DS(DisplacePatch pc, float3 t : SV_DomainLocation, const OutputPatch<VsOut, 3> p) {
    VsOut o = mix3(p[0], p[1], p[2], t);
    float3 view = o.vpos.xyz;
    float3 e1 = p[1].vpos.xyz - p[0].vpos.xyz, e2 = p[2].vpos.xyz - p[0].vpos.xyz;
    float area = 0.5 * length(cross(e1, e2));
    float2 t1 = p[1].uv - p[0].uv, t2 = p[2].uv - p[0].uv;
    float tex_area = 0.5 * abs(t1.x * t2.y - t1.y * t2.x);
    if (pc.usable > 0.5 && area > 1e-8 && tex_area > 1e-10 && relief.x > 0.0) {
        bool ultra = relief_ultra();
        float3 n = normalize(cross(e1, e2));
        float3 centre = (p[0].vpos.xyz + p[1].vpos.xyz + p[2].vpos.xyz) / 3.0;
        if (dot(n, centre) > 0.0) n = -n;
        float tile = sqrt(area / tex_area);
        float border = smoothstep(0.0, ultra ? 0.12 : 0.16, min(t.x, min(t.y, t.z)));
        float fade = 1.0 - smoothstep(ultra ? 72.0 : 55.0, ultra ? 135.0 : 120.0, view.z);
        // The height map's own size: the domain stage sees the material
        // maps (t3-t6) but not the draw's textures, which only the pixel
        // stage may read.
        uint w, h;
        mat_he.GetDimensions(w, h);
        float2 size = float2(max(w, 1u), max(h, 1u));
        float texels = sqrt(tex_area * size.x * size.y) / max(pc.inside, 1.0);
        float level = max(log2(max(texels, 1e-6)) + 0.5, ultra ? 0.65 : 1.0);
        float height = mat_he.SampleLevel(s_ww, o.uv, level).r;
        float amount = (height - 0.5) * relief.y * tile * relief.x * border * fade * (ultra ? 1.12 : 1.0);
        view += n * amount;
    }
    return reprojected(o, view);
}

struct PnPatch {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float3 weight : PN_WEIGHT;  // per edge, opposite vertex 0, 1, 2
    float fade : PN_FADE;
};

// PN triangles: an edge curves by the weight of its two normals' dot
// product d (nearly equal normals need no curve; strongly different ones
// are a crease and stay straight).
float pn_weight(float d) { return smoothstep(0.25, 0.65, d) * smoothstep(0.9985, 0.985, d); }
float pn_fade(float nearest) { return 1.0 - smoothstep(42.0, 76.0, nearest); }
float pn_edge_factor(float d, float pixels, float fade) {
    return clamp(1.0 + sqrt(4.5 * saturate(1.0 - d)) * pn_weight(d) * pixels / 11.0 * fade, 1.0, 5.0);
}

PnPatch HSPNConst(InputPatch<VsOut, 3> p) {
    PnPatch o;
    float nearest = min(p[0].vpos.z, min(p[1].vpos.z, p[2].vpos.z));
    float fade = pn_fade(nearest);
    bool usable = nearest > 1.5 * screen.z && fade > 0.01 && dot(p[0].vnrm.xyz, p[0].vnrm.xyz) > 0.0 &&
                  dot(p[1].vnrm.xyz, p[1].vnrm.xyz) > 0.0 && dot(p[2].vnrm.xyz, p[2].vnrm.xyz) > 0.0;
    float sum = 0.0;
    float3 weight = float3(0, 0, 0);
    [unroll] for (int e = 0; e < 3; ++e) {
        VsOut a = p[(e + 1) % 3], b = p[(e + 2) % 3];
        float d = usable ? dot(normalize(a.vnrm.xyz), normalize(b.vnrm.xyz)) : 1.0;
        float w = usable ? pn_weight(d) : 0.0;
        float px = length(pixel_of(a.cur) - pixel_of(b.cur));
        float f = usable ? pn_edge_factor(d, px, fade) : 1.0;
        o.edges[e] = f;
        weight[e] = w;
        sum += f;
    }
    o.inside = sum / 3.0;
    o.weight = weight;
    o.fade = usable ? fade : 0.0;
    return o;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("HSPNConst")]
[maxtessfactor(5.0)]
VsOut HSPN(InputPatch<VsOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }

// The PN edge control point one third of the way from a to b.
float3 pn_edge_point(float3 a, float3 b, float3 na, float pull) {
    float3 e = b - a;
    float3 offset = -dot(e, na) * na * pull / 3.0;
    float limit = 0.14 * length(e);
    float len = length(offset);
    if (len > limit) offset *= limit / max(len, 1e-9);
    return a + e / 3.0 + offset;
}

float3 pn_mid_normal(float3 pa, float3 pb, float3 na, float3 nb, float pull) {
    float3 d = pb - pa;
    float v = 2.0 * dot(d, na + nb) / max(dot(d, d), 1e-12);
    float3 m = na + nb - pull * v * d;
    return length(m) > 0.0 ? normalize(m) : normalize(na + nb + 1e-9);
}

[domain("tri")]
VsOut DSPN(PnPatch pc, float3 t : SV_DomainLocation, const OutputPatch<VsOut, 3> p) {
    VsOut o = mix3(p[0], p[1], p[2], t);
    if (pc.fade <= 0.0) return reprojected(o, o.vpos.xyz);
    float3 P0 = p[0].vpos.xyz, P1 = p[1].vpos.xyz, P2 = p[2].vpos.xyz;
    float3 N0 = normalize(p[0].vnrm.xyz), N1 = normalize(p[1].vnrm.xyz), N2 = normalize(p[2].vnrm.xyz);
    // Edge (0,1) is opposite vertex 2, (1,2) opposite 0, (2,0) opposite 1.
    float w01 = pc.weight.z * 0.72 * pc.fade, w12 = pc.weight.x * 0.72 * pc.fade, w20 = pc.weight.y * 0.72 * pc.fade;
    float3 b210 = pn_edge_point(P0, P1, N0, w01), b120 = pn_edge_point(P1, P0, N1, w01);
    float3 b021 = pn_edge_point(P1, P2, N1, w12), b012 = pn_edge_point(P2, P1, N2, w12);
    float3 b102 = pn_edge_point(P2, P0, N2, w20), b201 = pn_edge_point(P0, P2, N0, w20);
    float3 E = (b210 + b120 + b021 + b012 + b102 + b201) / 6.0;
    float3 V = (P0 + P1 + P2) / 3.0;
    float3 b111 = E + (E - V) / 2.0;
    float u = t.x, v = t.y, w = t.z;
    float3 view = P0 * u * u * u + P1 * v * v * v + P2 * w * w * w + b210 * 3.0 * u * u * v +
                  b120 * 3.0 * u * v * v + b201 * 3.0 * u * u * w + b021 * 3.0 * v * v * w +
                  b102 * 3.0 * u * w * w + b012 * 3.0 * v * w * w + b111 * 6.0 * u * v * w;
    float3 n110 = pn_mid_normal(P0, P1, N0, N1, pc.weight.z * pc.fade);
    float3 n011 = pn_mid_normal(P1, P2, N1, N2, pc.weight.x * pc.fade);
    float3 n101 = pn_mid_normal(P2, P0, N2, N0, pc.weight.y * pc.fade);
    float3 quad = N0 * u * u + N1 * v * v + N2 * w * w + n110 * u * v + n011 * v * w + n101 * w * u;
    float linear_len = length(o.vnrm.xyz);
    if (length(quad) > 0.0) o.vnrm.xyz = normalize(quad) * linear_len;
    return reprojected(o, view);
}
