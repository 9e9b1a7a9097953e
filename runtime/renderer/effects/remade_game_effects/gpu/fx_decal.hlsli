// The decal shaders (VSDecal, PSDecal): each decal a box drawn as a cube
// whose pixels rebuild the scene surface from the depth and paint the
// kind's procedural pattern onto floors and, where flat, onto walls.
struct Decal {
    float4 c;    // view-space centre; kind
    float4 ax;   // pattern x axis; radius
    float4 ay;   // world up; half height
    float4 az;   // pattern z axis; radius
    float4 col;  // tint; opacity with its fades
    float4 prm;  // seed; age; glow; wet
    float4 ext;  // 1; flip; centre to ground point along up; 0
};
StructuredBuffer<Decal> decal_list : register(t1);
Texture2D<float4> gb_normal : register(t3);
Texture2D<float4> gb_material : register(t4);

struct DVs {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

static const uint kBox[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

DVs VSDecal(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    Decal d = decal_list[iid];
    uint ci = kBox[vid % 36u];
    float sx = (ci & 1u) ? 1.0 : -1.0, sy = (ci & 4u) ? 1.0 : -1.0, sz = (ci & 2u) ? 1.0 : -1.0;
    float3 p = d.c.xyz + d.ax.xyz * sx * d.ax.w + d.ay.xyz * sy * d.ay.w + d.az.xyz * sz * d.az.w;
    p.z = max(p.z, 0.5 * scr.z);
    DVs o;
    o.pos = fx_project(p);
    o.id = iid;
    return o;
}

float2 voronoi(float2 p) {
    float2 i = floor(p), f = frac(p);
    float f1 = 8.0, f2 = 8.0;
    [unroll] for (int y = -1; y <= 1; ++y) {
        [unroll] for (int x = -1; x <= 1; ++x) {
            float2 cell = i + float2(x, y);
            float2 pt = float2(x, y) + float2(hash2(cell), hash2(cell + 17.3)) - f;
            float dd = length(pt);
            if (dd < f1) { f2 = f1; f1 = dd; } else if (dd < f2) { f2 = dd; }
        }
    }
    return float2(f1, f2);
}

float3 view_at(float2 px, float zs) {
    float2 ndc = float2(2.0 * px.x / tgt.x - 1.0, 1.0 - 2.0 * px.y / tgt.y) - tm.xy;
    return float3(((ndc.x + 1.0) * scr.x / 2.0 - vproj.z) * zs / vproj.x,
                  ((ndc.y + 1.0) * 384.0 / 2.0 - vproj.w) * zs / vproj.y, zs);
}

float seg_dist(float2 p, float2 a, float2 b) {
    float2 pa = p - a, ba = b - a;
    float h = saturate(dot(pa, ba) / dot(ba, ba));
    return length(pa - ba * h);
}

float planarity(float2 px, float3 p, float3 ng, float k) {
    float3 e1 = view_at(px + float2(k, 0), min(scene_z_pixel(int2(px + float2(k, 0))), 1e6)) - p;
    float3 e2 = view_at(px + float2(0, k), min(scene_z_pixel(int2(px + float2(0, k))), 1e6)) - p;
    return 0.5 * (abs(dot(e1, ng)) / max(length(e1), 0.0001) + abs(dot(e2, ng)) / max(length(e2), 0.0001));
}

struct DOut {
    float4 glow : SV_Target0;  // added
    float4 mult : SV_Target1;  // multiplies the scene (the second blend source)
};

DOut PSDecal(DVs i
#ifdef FX_MS
             , uint sample_index : SV_SampleIndex
#endif
             ) {
    DOut o;
    o.glow = 0;
    o.mult = float4(1, 1, 1, 1);
    Decal d = decal_list[i.id];
    int2 pix = int2(i.pos.xy);
#ifdef FX_MS
    float zs = scene_z_sample(pix, (int)sample_index);
#else
    float zs = scene_z_pixel(pix);
#endif
    bool sky = zs > 1e29;
    zs = min(zs, 1e6);
    float3 p = view_at(i.pos.xy, zs);
    float3 dpx = ddx(p), dpy = ddy(p);
    float3 rel = p - d.c.xyz;
    float3 loc = float3(dot(rel, d.ax.xyz) / d.ax.w, dot(rel, d.ay.xyz) / d.ay.w, dot(rel, d.az.xyz) / d.az.w);
    if (sky || any(abs(loc) > 1.0)) discard;
    float3 ng = cross(dpy, dpx);
    ng = dot(ng, ng) > 1e-20 ? normalize(ng) : float3(0, 0, -1);
    if (dot(ng, -p) < 0.0) ng = -ng;
    float3 n = ng;
    float rough = 0.9;
    if (misc.x > 0.5) {
        float2 e = gb_normal.Load(int3(pix, 0)).xy;
        float3 m = float3(e, 1.0 - abs(e.x) - abs(e.y));
        float t = saturate(-m.z);
        m.x += m.x >= 0.0 ? -t : t;
        m.y += m.y >= 0.0 ? -t : t;
        n = normalize(m);
        rough = gb_material.Load(int3(pix, 0)).g;
    }
    int kind = (int)round(d.c.w);
    float3 up = d.ay.xyz;
    float facing = dot(ng, up);
    float angle_fade = smoothstep(0.30, 0.62, facing);
    float2 uv = float2(loc.x, loc.z);
    float wall = 0.0;
    float3 ground = d.c.xyz + up * d.ext.z;
    if (kind != 4 && kind != 5 && facing > -0.25 && facing < 0.62) {
        float3 t2 = up - ng * facing;
        float vf = dot(ng, normalize(-p));
        if (length(t2) > 0.25 && vf > 0.12) {
            t2 = normalize(t2);
            float3 t1 = cross(t2, ng);
            float3 g = p - ground;
            float2 uvw = float2(dot(g, t1) / d.ax.w, dot(g, t2) / d.az.w);
            float plane = 1.0 - smoothstep(0.35, 0.90, abs(dot(g, ng)) / d.ax.w);
            float fw = smoothstep(0.42, 0.62, facing);
            float planar = 1.0 - smoothstep(0.08, 0.30, planarity(i.pos.xy, p, ng, 2.0));
            float k = trunc(clamp(0.75 * vproj.x / max(zs, 0.001) * tgt.x / scr.x, 3.0, 96.0));
            float planar2 = 1.0 - smoothstep(0.10, 0.30, planarity(i.pos.xy, p, ng, k));
            wall = (1.0 - fw) * plane * planar * planar2 * smoothstep(-0.25, 0.05, facing) * smoothstep(0.12, 0.30, vf);
            uv = lerp(uvw, uv, fw);
        }
    }
    float lift = dot(p - ground, up);
    float limit = 0.30 + 0.12 * d.ax.w;
    angle_fade *= 1.0 - smoothstep(limit, limit + 0.40, lift);
    float surface = max(angle_fade, wall);
    if (surface <= 0.0) discard;
    float vertical = lerp(1.0 - smoothstep(0.55, 1.0, abs(loc.y)), 1.0, saturate(wall));
    float L = length(uv);
    float s = d.prm.x, a = d.prm.y, time = tm.z;
    float3 tint = d.col.rgb;
    float coverage = 0.0, specw = 0.0;
    float3 glow = 0;
    if (kind == 0) {
        float q = fbm(2.6 * uv + 31.0 * s);
        float rays = vnoise(float2(2.2 * atan2(uv.y, uv.x) + 11.0 * s, 5.0 * s));
        float dd = L * (0.82 + 0.5 * (q - 0.5)) * (0.78 + 0.55 * rays);
        float blast = 1.0 - smoothstep(0.42, 0.95, dd);
        float core = 1.0 - smoothstep(0.0, 0.65, dd);
        float soot = fbm(7.0 * uv + s);
        float2 f = voronoi(4.4 * uv + 13.7 * s);
        float crack = (1.0 - smoothstep(0.0, 0.11, f.y - f.x)) * (1.0 - smoothstep(0.15, 0.85, dd));
        coverage = saturate(blast * (0.5 + 0.65 * core) * (0.55 + 0.9 * soot));
        coverage = max(coverage, 0.28 * (1.0 - smoothstep(0.55, 1.0, dd)) * (0.5 + soot));
        coverage = saturate(coverage + 0.45 * crack);
        float temp = saturate(1.0 - 1.15 * a);
        float pulse = 0.72 + 0.28 * sin(6.5 * time + 31.0 * hash2(floor(9.0 * uv)) + 17.0 * s);
        float speck = smoothstep(0.56, 0.84, fbm(11.0 * uv + 3.0 * s + 0.24 * time));
        float vein = saturate(crack * (0.65 + 0.65 * core) + 0.65 * speck * (1.0 - smoothstep(0.50, 0.92, dd)));
        float3 hot = temp > 0.5 ? lerp(float3(1.0, 0.26, 0.04), float3(1.0, 0.72, 0.24), 2.0 * (temp - 0.5))
                                : lerp(float3(0.55, 0.06, 0.01), float3(1.0, 0.26, 0.04), 2.0 * temp);
        glow = hot * vein * d.prm.z * (0.35 + 1.85 * temp * temp) * pulse;
    } else if (kind == 1) {
        float q = fbm(3.1 * uv + 23.0 * s);
        float pool = 1.0 - smoothstep(0.30, 0.62, L * (0.9 + 0.7 * (q - 0.5)));
        float2 f = voronoi(5.5 * uv + 7.0 * s);
        float keep = hash2(floor(5.5 * uv + 7.0 * s)) + 0.6 * (1.0 - smoothstep(0.35, 1.0, L)) >= 0.38 ? 1.0 : 0.0;
        float drop = (1.0 - smoothstep(0.06, 0.20, f.x)) * keep;
        coverage = saturate(max(pool, drop * (1.0 - smoothstep(0.55, 1.0, L))));
        specw = 1.0;
    } else if (kind == 2) {
        float q = fbm(3.4 * uv + 17.0 * s);
        float body = 1.0 - smoothstep(0.35, 0.95, L * (0.85 + 0.7 * (q - 0.5)));
        float2 f = voronoi(5.8 * uv + 7.3 * s);
        float pit = 1.0 - smoothstep(0.0, 0.14, f.y - f.x);
        float bubble = (1.0 - smoothstep(0.04, 0.14, abs(f.x - 0.18 - 0.12 * sin(4.5 * time + 25.0 * hash2(floor(5.8 * uv)))))) * body;
        coverage = saturate(body * (0.68 + 0.45 * vnoise(12.0 * uv + 3.0 * s)) + 0.35 * pit * body);
        glow = tint * (0.28 * body + 0.65 * pit * body + 0.85 * bubble) * d.prm.z * saturate(1.0 - 0.75 * a) *
               (0.65 + 0.35 * sin(3.5 * time + 20.0 * s));
        specw = 0.95;
    } else if (kind == 3) {
        float2 f = voronoi(3.4 * uv + 13.0 * s);
        float crack = 1.0 - smoothstep(0.0, 0.075, f.y - f.x);
        float mask = 1.0 - smoothstep(0.30, 1.0, L * (1.0 + 0.6 * (vnoise(2.6 * uv + s) - 0.5)));
        coverage = saturate(max(crack * mask, 0.55 * (1.0 - smoothstep(0.0, 0.30, L))));
    } else if (kind == 4) {
        float2 q = float2(uv.x * d.ext.y, uv.y);
        float2 sole_r = float2(0.40, q.y < 0.0 ? 0.52 : 0.62);
        float sole = length((q - float2(0, 0.30)) / sole_r) - 1.0;
        float heel = length((q - float2(0, -0.56)) / float2(0.30, 0.30)) - 1.0;
        float toe = length((q - float2(0.22, 0.86)) / float2(0.14, 0.14)) - 1.0;
        coverage = (1.0 - smoothstep(-0.08, 0.10, min(sole, min(heel, toe)))) * (0.75 + 0.25 * vnoise(14.0 * uv + s));
        specw = 1.0;
    } else if (kind == 5) {
        float sg = s > 0.5 ? 1.0 : -1.0;
        float2 q = rot(uv, 0.35 * time * sg + 6.0 * s);
        float r = length(q);
        float rings = min(abs(r - 0.90) - 0.030, abs(r - 0.62) - 0.022);
        float star = 8.0;
        [unroll] for (int k = 0; k < 6; ++k) {
            float a0 = k * 1.0472, a1 = (k + 2) * 1.0472;
            star = min(star, seg_dist(q, 0.62 * float2(cos(a0), sin(a0)), 0.62 * float2(cos(a1), sin(a1))));
        }
        star -= 0.016;
        float ticks = (abs(frac(8.0 * atan2(q.y, q.x) / 6.2831 + 0.5) - 0.5) < 0.05 && r > 0.66 && r < 0.86) ? 1.0 : 0.0;
        float lines = min(rings, star);
        float lit = exp(-22.0 * max(lines, 0.0)) + 0.7 * ticks;
        glow = tint * lit * (0.65 + 0.35 * sin(4.0 * time + 12.0 * s)) * d.prm.z * (1.0 - smoothstep(0.92, 1.05, L));
    } else if (kind == 6) {
        float2 f = voronoi(4.2 * uv + 9.0 * s);
        float crack = 1.0 - smoothstep(0.0, 0.065, f.y - f.x);
        float mask = 1.0 - smoothstep(0.22, 0.98, L * (1.0 + 0.48 * (vnoise(2.4 * uv + s) - 0.5)));
        float sub = saturate(1.0 - 0.85 * a);
        float cc = hash2(floor(4.2 * uv + 9.0 * s));
        float3 fn = normalize(n + 0.28 * float3(cos(6.2831 * cc), sin(6.2831 * cc), 0.0));
        float3 hv = normalize(-normalize(light.xyz + 1e-6) + normalize(-p));
        float glint = pow(saturate(dot(fn, hv)), 72.0) * mask * sub * 1.15;
        coverage = saturate(0.22 * mask * sub);
        specw = 1.0;
        glow = (tint * (0.78 * crack * mask + 0.16 * (1.0 - smoothstep(0.0, 0.55, L)) * mask) * sub +
                float3(0.75, 0.94, 1.0) * glint) * d.prm.z;
    } else {
        float q = fbm(2.8 * uv + 5.0 * s);
        coverage = 0.9 * (1.0 - smoothstep(0.30, 0.92, L * (0.85 + 0.6 * (q - 0.5))));
        specw = 1.0;
    }
    if (kind == 4) {
        coverage *= 1.0 - smoothstep(0.80, 0.99, max(abs(uv.x), abs(uv.y)));
    } else if (kind != 5) {
        float edge = 1.0 - smoothstep(0.78, 0.99, L);
        coverage *= edge;
        glow *= edge;
    }
    float alpha = d.col.w * surface * vertical * saturate(d.ext.x);
    float c = saturate(coverage) * alpha;
    float3 mult = lerp(float3(1, 1, 1), tint, c);
    float3 hv = normalize(-normalize(light.xyz + 1e-6) + normalize(-p));
    float spec = pow(saturate(dot(n, hv)), lerp(70.0, 160.0, 1.0 - rough)) * specw * d.prm.w * c * shadeg.x * light.w / 255.0;
    o.glow = float4(glow * alpha + 0.9 * spec, 0.0);
    o.mult = float4(mult, 1.0);
    return o;
}
