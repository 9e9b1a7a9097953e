// The particle drawing shaders (VSParticle, PSParticle, PSParticleMask).
StructuredBuffer<Particle> pool_ro : register(t0);

struct PVs {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 a : TEXCOORD1;   // life fraction, kind, seed, opacity
    float4 b : TEXCOORD2;   // colour; heat
    float4 vp : TEXCOORD3;  // view centre (kind 8: the corner); world size
    float4 c : TEXCOORD4;   // screen direction; stretch; key visibility
};

static const float2 kCorners[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

float size_factor(int kind, float t, float heat, float seed) {
    if (kind == 0) return 1.0 + 2.05 * sqrt(t);
    if (kind == 1) {
        if (heat > 1.05) return (0.65 + 0.95 * smoothstep(0.0, 0.28, t)) * (1.0 - 0.42 * t * t);
        return (1.0 - 0.55 * t) * (0.85 + 0.32 * smoothstep(0.0, 0.14, t));
    }
    if (kind == 2) return 1.0 - 0.62 * t;
    if (kind == 3) return 0.55 + 0.9 * sin(PI * saturate(0.9 * t + 0.05));
    if (kind == 4) return 0.85 + 0.25 * sin(2.4 * tm.z + 27.0 * seed);
    if (kind == 8) return 0.24 + 2.25 * pow(t, 0.58);
    if (kind == 9) return 0.55 + 1.55 * sqrt(t);
    if (kind == 10) return heat > 0.5 ? 0.78 + 1.95 * pow(t, 0.52) : 0.65 + 1.55 * pow(t, 0.58);
    if (kind == 11) return (0.75 + 0.45 * sin(PI * t)) * (1.0 - 0.28 * t);
    if (kind == 12) return 0.58 + 0.95 * sin(PI * saturate(0.92 * t + 0.04));
    if (kind == 13) return heat > 0.5 ? 0.62 + 1.95 * pow(t, 0.48) : 0.46 + 1.80 * pow(t, 0.44);
    if (kind == 14) return heat >= 0.5 ? 0.72 + 1.85 * pow(t, 0.52) : 0.58 + 1.45 * pow(t, 0.56);
    if (kind == 15) return (0.70 + 0.52 * sin(PI * t)) * (1.0 - 0.25 * t);
    return 1.0;
}

PVs VSParticle(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    PVs o;
    o.pos = float4(2, 2, 2, 1);
    o.uv = 0; o.a = 0; o.b = 0; o.vp = 0; o.c = 0;
    Particle p = pool_ro[iid];
    if (p.a.w >= p.b.w || p.c.w <= 0.0) return o;
    float t = saturate(p.a.w / p.b.w);
    float3 v = to_view(p.a.xyz);
    float nearz = scr.z;
    if (v.z < 2.5 * nearz) return o;
    float near_fade = saturate((v.z - 2.5 * nearz) / (5.0 * nearz));
    int kind = (int)round(p.d.y);
    float heat = p.d.x, seed = p.d.z;
    float size = p.c.w * size_factor(kind, t, heat, seed);
    float px = size / v.z * vproj.y * tgt.y / 384.0;
    float capk = 1.0;
    if (kind == 8 || kind == 9) capk = 2.6;
    else if (kind == 10 || kind == 14) capk = 1.35;
    else if (kind == 13) capk = 1.25;
    else if (kind == 1 && heat > 1.05) capk = 1.45;
    float cap = misc.z * tgt.y * capk;
    float cover = 1.0;
    if (px > cap) { cover = cap / px; size *= cover; }
    float3 vv = dir_to_view(p.b.xyz);
    float sp = length(vv.xy);
    float2 dir = (kind == 2 || kind == 6) ? float2(0, -1) : float2(0, 1);
    if (sp > 0.001) dir = vv.xy / sp;
    float stretch = 1.0, width = 1.0;
    bool oriented = true;
    if (kind == 2) { stretch = 1.0 + min(0.72 * sp, 5.5); width = 0.68; }
    else if (kind == 6) {
        if (heat > 0.5) { stretch = (2.05 + min(0.20 * sp, 2.75)) * (0.80 + 0.40 * seed); width = 0.26; }
        else if (heat > 0.2) { stretch = (1.35 + min(0.14 * sp, 1.85)) * (0.85 + 0.30 * seed); width = 0.42; }
        else { stretch = 1.0 + min(0.08 * sp, 0.65); width = 0.92; }
    }
    else if (kind == 11) { stretch = 2.2 + min(0.62 * sp, 5.2); width = 0.50; }
    else if (kind == 12) { stretch = 1.55 + min(0.45 * sp, 3.4); width = 0.52; }
    else if (kind == 13) { stretch = 1.0 + min(0.14 * sp, 1.35) * (1.0 - smoothstep(0.05, 0.55, t)); width = 1.0 / sqrt(stretch); }
    else if (kind == 14) { stretch = 1.0 + min(0.18 * sp, 1.45) * (1.0 - smoothstep(0.10, 0.72, t)); width = 1.0 / sqrt(stretch); }
    else if (kind == 15) { stretch = 2.4 + min(0.68 * sp, 5.8); width = 0.44; }
    else { oriented = false; dir = float2(0, 1); }
    float2 corner = kCorners[vid % 6u];
    float3 at;
    float3 centre = v;
    if (kind == 8) {
        at = to_view(p.a.xyz + float3(corner.x * size, 0.0, corner.y * size));
        at.z = max(at.z, 0.6 * nearz);
        centre = at;
    } else if (oriented) {
        at = v + float3(dir * corner.y * size * stretch + float2(-dir.y, dir.x) * corner.x * size * width, 0.0);
    } else {
        at = v + float3(corner * size, 0.0);
    }
    o.pos = fx_project(at);
    o.uv = corner;
    o.a = float4(t, (float)kind, seed, p.d.w * cover * cover * near_fade);
    o.b = float4(p.c.xyz, heat);
    o.vp = float4(centre, size);
    float vis = (kind == 0 || kind == 10 || kind == 13 || kind == 14) ? key_visibility(v, size) : 1.0;
    o.c = float4(dir, stretch, vis);
    return o;
}

float3 puff_normal(float2 q, float r2, float n, float k, float nf) {
    return normalize(float3(q.x + k * (n - 0.5), q.y + k * (nf - 0.5), -sqrt(max(1.0 - r2, 0.0001))));
}

// One fragment's premultiplied colour and alpha; false: discarded.
bool shade_particle(PVs i, out float4 result) {
    result = 0;
    float2 q = i.uv;
    float r2 = dot(q, q);
    if (r2 >= 1.0) return false;
    float r = sqrt(r2);
    float t = i.a.x, s = i.a.z, op = i.a.w, heat = i.b.w;
    int kind = (int)round(i.a.y);
    float3 C = i.b.rgb;
    float size = i.vp.w;
    float zs = scene_z_pixel(int2(i.pos.xy));
    float front = kind == 8 ? i.vp.z - 0.35 : i.vp.z - sqrt(1.0 - r2) * 0.9 * size;
    float soft = kind == 8 ? saturate((zs - front) / 0.85) : saturate((zs - front) / (0.9 * size + 0.05));
    soft = soft * soft * (3.0 - 2.0 * soft);
    if (soft <= 0.002 || op <= 0.002) return false;
    float fog = fog_amount(max(front, 1.0));
    float2 w = rot(q, 6.2831 * s + t * (s - 0.5) * 1.6);
    float sg = s > 0.5 ? 1.0 : -1.0;
    float time = tm.z;
    float3 P = i.vp.xyz;
    float key = i.c.w;
    float3 col = 0;
    float alpha = 0;
    float fade, F;
    if (kind == 0) {
        float2 w2 = 1.5 * w + float2(19.0 * s, 0.45 * t);
        float na = fbm(w2), nb = fbm(2.2 * w2 + 1.7 * na + 3.3);
        float n = lerp(na, nb, 0.55);
        float density = saturate(0.5 * na + 0.7 * nb - 0.95 * r + 0.30);
        float body = smoothstep(0.06, 0.62, density) * (1.0 - smoothstep(0.62, 1.0, r));
        fade = smoothstep(0.0, 0.08, t) * pow(1.0 - t, 1.25);
        F = fade * op * soft;
        alpha = body * F;
        float3 nrm = normalize(float3(q.x + 0.5 * (n - 0.5), q.y + 0.5 * (fbm(2.3 * w + 5.0) - 0.5), -sqrt(1.0 - r2)));
        float3 L = lighting(P, nrm, 0.55, key);
        L *= min(1.0, 1.1 / max(max3(L), 1e-4));
        float3 albedo = (heat > 0.02 ? float3(0.15, 0.14, 0.13) : C) * (0.65 + 0.35 * (1.0 - body));
        col = albedo * L * alpha;
        if (heat > 0.02) {
            float cracks = smoothstep(0.32, 0.78, nb) * exp(-1.65 * r2) * body;
            float glow = saturate(heat * (0.55 + 0.85 * na));
            col += fire_ramp(glow, C) * cracks * heat * 1.55 * F * (1.0 - fog);
        }
        col = lerp(col, fogc.rgb * alpha, fog);
    } else if (kind == 1) {
        bool fb = heat > 1.05;
        float h = heat * pow(1.0 - t, 1.05);
        float taper = fb ? 1.0 : lerp(1.0, 0.38, saturate(0.5 * q.y + 0.5));
        float2 fp = fb ? 1.9 * w + float2(11.0 * s, -1.9 * time + 5.0 * s)
                       : float2(2.4 * q.x + 9.0 * s, 1.75 * q.y - 3.1 * time + 3.0 * s);
        float na = fbm(fp), nb = fbm(2.1 * fp + float2(1.35 * na, -1.4 * time));
        float n = lerp(na, nb, 0.52);
        float dist = fb ? r : length(float2(q.x / taper, 0.84 * q.y + 0.12));
        float shape = saturate(1.0 - dist + (n - 0.46) * (fb ? 1.05 : 0.98));
        fade = smoothstep(0.0, 0.06, t) * (1.0 - smoothstep(0.52, 1.0, t));
        F = fade * op * soft;
        float inten = pow(shape, fb ? 1.25 : 1.45) * (0.34 + h * (fb ? 1.05 : 1.0)) * F;
        float3 c = fire_ramp(saturate(inten * (fb ? 1.35 : 1.22)), C);
        if (fb) c = lerp(c, float3(1.0, 0.98, 0.90), saturate(exp(-3.8 * r2) * h * 0.65 * (1.0 - t)));
        col = c * inten * (fb ? 1.55 : 1.28) * (1.0 - fog);
        alpha = saturate(inten * (fb ? 0.30 : 0.22));
    } else if (kind == 2) {
        float g = exp(-8.5 * q.x * q.x - 3.2 * q.y * q.y);
        float core = exp(-14.0 * r2);
        float flicker = 0.62 + 0.38 * sin(37.0 * time + 61.0 * s);
        fade = 1.0 - smoothstep(0.5, 1.0, t);
        F = fade * op * soft;
        float3 hot = lerp(C, float3(1.0, 0.96, 0.82), saturate(0.45 + 0.5 * core));
        col = hot * (1.55 * g + 0.95 * core) * flicker * F * (1.0 - fog);
    } else if (kind == 3) {
        float n = fbm(2.1 * w + 13.0 * s + 0.6 * time);
        float orb = exp(-3.2 * r2) * (0.55 + 0.9 * n);
        fade = smoothstep(0.0, 0.12, t) * (1.0 - smoothstep(0.5, 1.0, t));
        F = fade * op * soft;
        float3 core = lerp(C, float3(1, 1, 1), 0.55 * exp(-9.0 * r2));
        col = core * orb * 1.05 * F * (1.0 - fog);
        alpha = saturate(0.08 * orb * fade * op);
    } else if (kind == 4) {
        float bokeh = exp(-4.2 * r2) + 0.65 * exp(-18.0 * r2);
        float twinkle = 0.6 + 0.4 * sin(time * (3.0 + 4.5 * s) + 71.0 * s);
        fade = smoothstep(0.0, 0.18, t) * (1.0 - smoothstep(0.75, 1.0, t));
        F = fade * op * soft;
        float3 L = lighting(P, float3(0, 0, -1), 1.0, 1.0);
        float3 glow = heat > 0.5 ? C * (0.62 + 0.55 * L)
                                 : C * (1.55 * L + 0.045) * smoothstep(0.05, 0.62, max3(L) + 0.12);
        col = glow * bokeh * twinkle * F * (1.0 - 0.85 * fog);
    } else if (kind == 5) {
        float spn = 6.2831 * s + time * (1.4 + 2.2 * s) * sg;
        float2 fq = rot(q, spn);
        float tilt = 0.30 + 0.70 * abs(cos(time * (2.1 + 2.5 * s) + 37.0 * s));
        float2 pp = float2(fq.x / max(tilt, 0.25), 1.15 * fq.y);
        float shape = 1.0 - dot(pp, pp) + 0.45 * (vnoise(3.5 * fq + 17.0 * s) - 0.5);
        float body = smoothstep(0.08, 0.38, shape);
        fade = smoothstep(0.0, 0.12, t) * (1.0 - smoothstep(0.78, 1.0, t));
        F = fade * op * soft;
        alpha = body * F;
        float3 L = lighting(P, float3(0, 0, -1), 0.7, 1.0);
        col = C * (0.14 + 0.95 * L) * alpha;
        if (heat > 0.1) {
            float rim = smoothstep(0.10, 0.42, shape) * (1.0 - smoothstep(0.35, 0.78, shape));
            float pulse = 0.5 + 0.5 * sin(9.0 * time + 43.0 * s);
            col += float3(1.0, 0.36, 0.08) * heat * rim * pulse * F * (1.0 - fog);
        }
        col = lerp(col, fogc.rgb * alpha, fog);
    } else if (kind == 6) {
        fade = smoothstep(0.0, 0.08, t) * (1.0 - smoothstep(0.76, 1.0, t));
        F = fade * op * soft;
        float3 L = lighting(P, float3(0, 0, -1), 0.9, 1.0);
        if (heat > 0.5) {
            float along = smoothstep(-1.0, 0.42, q.y) * smoothstep(1.0, 0.52, q.y);
            float wdt = lerp(0.42, 1.05, smoothstep(-0.95, 0.48, q.y));
            float x = q.x / max(wdt, 0.20);
            float body = exp(-11.5 * x * x) * along;
            float gy = 2.6 * (q.y - 0.44);
            float glint = exp(-(16.0 * q.x * q.x + gy * gy)) * (0.45 + 0.55 * sin(11.0 * time + 53.0 * s));
            float mask = saturate(body + 0.55 * glint);
            col = (C * (0.16 + 1.65 * L) + float3(0.88, 0.93, 1.0) * glint * (0.08 + 0.42 * max3(L))) * mask * F * (1.0 - 0.68 * fog);
            alpha = saturate(0.20 * mask * F);
        } else if (heat > 0.2) {
            float grit = exp(-7.5 * q.x * q.x - 2.4 * q.y * q.y) * (0.72 + 0.28 * vnoise(4.5 * w + 17.0 * s));
            alpha = saturate(0.28 * grit * F);
            col = lerp(C * (0.24 + 1.10 * L) * grit * F, fogc.rgb * alpha, 0.55 * fog);
        } else {
            float shimmer = 0.78 + 0.22 * sin(time * (4.5 + 3.5 * s) + 67.0 * s);
            float flake = (0.78 * exp(-4.8 * r2) + 0.35 * exp(-14.0 * r2)) * (0.76 + 0.24 * vnoise(3.2 * w + 11.0 * s));
            alpha = saturate(0.36 * flake * F);
            col = lerp(C * (0.26 + 1.25 * L) * flake * shimmer * F, fogc.rgb * alpha, 0.62 * fog);
        }
    } else if (kind == 8) {
        float a = atan2(q.y, q.x);
        float wave = 0.09 * (vnoise(float2(3.5 * a + 17.0 * s, 4.0 * t + 9.0 * s)) - 0.5);
        float dr = r + wave - 0.76;
        float frontw = exp(-dr * dr / 0.011);
        float wake = 0.55 * exp(-5.2 * max(0.76 - r, 0.0)) * smoothstep(0.28, 0.76, r);
        float turb = 0.68 + 0.52 * fbm(3.2 * w + 13.0 * s - 2.0 * t);
        float edge = 1.0 - smoothstep(0.86, 1.0, r);
        fade = smoothstep(0.0, 0.08, t) * pow(1.0 - t, 1.45);
        F = fade * op * soft;
        float inten = (1.35 * frontw + wake) * turb * edge * F;
        col = lerp(C, float3(1.0, 0.98, 0.88), saturate(0.72 * frontw * (1.0 - 0.6 * t))) * inten * 1.45 * max(heat, 0.6) * (1.0 - fog);
    } else if (kind == 9) {
        float a = atan2(q.y, q.x);
        float rc = 0.5 + 0.5 * cos(8.0 * a + 19.0 * s);
        float rays = 0.65 + 0.35 * rc * rc * rc;
        float core = 1.65 * exp(-6.5 * r2) + 0.55 * exp(-2.1 * r2) * rays;
        float edge = 1.0 - smoothstep(0.75, 1.0, r);
        fade = smoothstep(0.0, 0.05, t) * pow(1.0 - t, 1.85);
        F = fade * op * soft;
        col = lerp(C, float3(1.0, 0.99, 0.92), saturate(0.82 * exp(-4.0 * r2))) * core * edge * F * max(heat, 0.8) * (1.0 - fog);
    } else if (kind == 10) {
        float2 d = rot(q, 6.2831 * s + t * sg * (1.35 + 0.95 * s));
        float2 w2 = 1.55 * d + float2(17.0 * s, 0.52 * t);
        float na = fbm(w2), nb = fbm(2.25 * w2 + float2(1.9 * na - 0.4 * t, 1.6 * na + 2.7));
        float n = lerp(na, nb, 0.58);
        float density = saturate(0.52 * na + 0.74 * nb - 0.96 * r + 0.32);
        float body = smoothstep(0.06, 0.54, density) * (1.0 - smoothstep(0.50, 1.0, r));
        fade = smoothstep(0.0, 0.08, t) * pow(saturate(1.0 - smoothstep(0.24, 1.0, t)), 1.35);
        F = fade * op * soft;
        alpha = saturate(body * F);
        float3 L = lighting(P, puff_normal(q, r2, n, 0.6, fbm(2.4 * d + 4.0)), 0.45, key);
        float l = min(max3(L), 1.0);
        float3 core = float3(0.008, 0.008, 0.014) * (0.42 + 0.58 * l);
        float rim = saturate(1.75 * (1.0 - 1.18 * body)) * smoothstep(0.30, 0.80, nb) * smoothstep(0.22, 0.78, r);
        col = (core + C * rim * (0.055 + 0.095 * l)) * alpha;
        col = lerp(col, fogc.rgb * 0.24 * alpha, 0.40 * fog);
    } else if (kind == 11) {
        float wave = 0.32 * sin(4.8 * q.y + 8.5 * time + 37.0 * s) * (1.0 - q.y * q.y);
        float x = q.x - wave;
        float along = smoothstep(-1.0, -0.32, q.y) * smoothstep(1.0, 0.22, q.y);
        float n = vnoise(float2(4.2 * q.y - 5.0 * time + 19.0 * s, 3.5 * x + 7.0 * s));
        float spine = exp(-9.0 * x * x) * along * (0.74 + 0.42 * n);
        float edge = (exp(-4.2 * x * x) - exp(-12.0 * x * x)) * along * saturate(0.5 + 0.7 * n);
        fade = smoothstep(0.0, 0.08, t) * pow(1.0 - t, 1.2);
        F = fade * op * soft;
        alpha = saturate(1.22 * spine * F);
        col = float3(0.005, 0.005, 0.011) * alpha +
              C * saturate(edge) * 0.18 * (0.55 + 0.45 * sin(14.0 * time + 53.0 * s)) * max(heat, 0.35) * F * (1.0 - 0.7 * fog);
    } else if (kind == 12) {
        float sway = 0.24 * sin(3.8 * q.y - 5.0 * time + 29.0 * s) * smoothstep(0.65, -0.9, q.y);
        float2 g = float2(q.x - sway, q.y);
        float hx = 1.75 * g.x, hy = 1.60 * (g.y - 0.38);
        float head = exp(-5.2 * (hx * hx + hy * hy));
        float ex = abs(g.x) - 0.11, ey = g.y - 0.40;
        float eyes = exp(-(240.0 * ex * ex + 190.0 * ey * ey));
        float wdt = lerp(0.14, 0.52, smoothstep(-0.95, 0.38, g.y));
        float tx = g.x / max(wdt, 0.10);
        float tail = exp(-4.2 * tx * tx) * smoothstep(-1.0, -0.08, g.y) * smoothstep(0.86, 0.18, g.y);
        float2 np = float2(2.6 * g.x + 13.0 * s, 2.8 * g.y - 2.6 * time + 7.0 * s);
        float na = fbm(np), nb = vnoise(2.5 * np + 1.6 * na);
        float spirit = saturate((head * (1.15 - 0.65 * eyes) + tail * (0.40 + 0.85 * na)) * (0.58 + 0.62 * nb));
        float flicker = 0.65 + 0.35 * sin(time * (5.2 + 4.0 * s) + 67.0 * s);
        fade = smoothstep(0.0, 0.14, t) * pow(1.0 - smoothstep(0.32, 1.0, t), 1.45);
        F = fade * op * soft;
        float mask = spirit * flicker * F;
        float halo = saturate(0.48 * tail + 0.40 * head) * F;
        float core = saturate(1.25 * pow(spirit, 1.75) + 0.55 * head);
        col = lerp(0.68 * C, float3(0.82, 0.91, 1.0), saturate(0.55 * core)) * mask * 0.56 * max(heat, 0.5) * (1.0 - 0.65 * fog);
        alpha = saturate(0.24 * halo);
    } else if (kind == 13) {
        float2 b = rot(q, 6.2831 * s + t * sg * (1.45 + 0.90 * s));
        float2 w2 = 1.60 * b + float2(21.0 * s, 0.48 * t);
        float na = fbm(w2), nb = fbm(2.25 * w2 + float2(1.85 * na - 0.35 * t, 1.55 * na + 3.1));
        float n = lerp(na, nb, 0.56);
        float density = saturate(0.50 * na + 0.74 * nb - 0.94 * r + 0.30);
        float body = smoothstep(0.06, 0.56, density) * (1.0 - smoothstep(0.50, 1.0, r));
        fade = smoothstep(0.0, 0.045, t) * pow(saturate(1.0 - smoothstep(0.20, 1.0, t)), 1.40);
        F = fade * op * soft;
        alpha = saturate(body * F);
        float3 L = lighting(P, puff_normal(q, r2, n, 0.55, fbm(2.3 * b + 4.5)), 0.52, key);
        float l = clamp(max3(L), 0.16, 1.12);
        float3 tint = lerp(float3(l, l, l), L * l / max(max3(L), 0.001), 0.30);
        float3 albedo = C * lerp(0.92, 0.28, 0.78 * saturate(1.15 * body));
        float3 lit = albedo * (0.18 + 0.88 * tint);
        float rim = saturate(1.65 * (1.0 - 1.12 * body)) * smoothstep(0.26, 0.78, nb) * smoothstep(0.18, 0.76, r);
        col = (lit + C * rim * (0.20 + 0.42 * l)) * alpha;
        col = lerp(col, fogc.rgb * 0.38 * alpha, 0.45 * fog);
    } else if (kind == 14) {
        float2 d = rot(q, 6.2831 * s + t * sg * (2.6 + 1.4 * s));
        float2 w2 = 1.65 * d + float2(19.0 * s, 0.72 * t);
        float na = fbm(w2), nb = fbm(2.35 * w2 + float2(2.0 * na - 0.55 * t, 1.7 * na + 3.4));
        float n = lerp(na, nb, 0.55);
        float density = saturate(0.48 * na + 0.76 * nb - 0.98 * r + 0.28);
        float edge = 1.0 - smoothstep(0.40, 0.92, r);
        float body = smoothstep(0.08, 0.58, density) * edge;
        fade = smoothstep(0.0, 0.10, t) * pow(saturate(1.0 - smoothstep(0.28, 1.0, t)), 1.35);
        F = fade * op * soft;
        alpha = saturate(body * F);
        float3 L = lighting(P, puff_normal(q, r2, n, 0.6, fbm(2.5 * d + 4.2)), 0.50, key);
        float l = clamp(max3(L), 0.15, 1.15);
        float3 mist = (0.28 * C + float3(0.025, 0.03, 0.065)) * (0.38 + 0.72 * l);
        float rim = saturate(1.65 * (1.0 - 1.15 * body)) * smoothstep(0.30, 0.80, nb) * smoothstep(0.14, 0.68, r) * edge * edge;
        float vein = 0.40 * smoothstep(0.56, 0.86, nb) * edge;
        float3 arcane = lerp(C, float3(0.68, 0.92, 1.0), 0.38) * (0.74 * rim + 0.36 * vein) * (0.62 + 0.45 * (1.0 - t));
        col = mist * alpha + arcane * F * (1.0 - 0.55 * fog);
        col = lerp(col, fogc.rgb * 0.45 * alpha, 0.35 * fog);
    } else if (kind == 15) {
        float wave = 0.28 * sin(5.2 * q.y + 9.5 * time + 37.0 * s) * (1.0 - q.y * q.y);
        float x = q.x - wave;
        float along = smoothstep(-1.0, -0.25, q.y) * smoothstep(1.0, 0.20, q.y);
        float n = vnoise(float2(4.8 * q.y - 6.0 * time + 19.0 * s, 3.5 * x + 7.0 * s));
        float core = exp(-14.0 * x * x) * along * (0.78 + 0.38 * n);
        float aura = exp(-3.8 * x * x) * along * (0.52 + 0.62 * n);
        float shimmer = 0.72 + 0.28 * sin(16.0 * time + 53.0 * s);
        fade = smoothstep(0.0, 0.10, t) * pow(1.0 - t, 1.15);
        F = fade * op * soft;
        col = (0.85 * aura * C + 1.45 * core * lerp(C, float3(0.92, 0.97, 1.0), 0.75)) * F * shimmer * (1.0 - 0.65 * fog) * max(heat, 0.65);
    } else {
        // 7 and any other kind: a moth or firefly.
        float flap = 0.25 + 0.75 * abs(sin(time * (28.0 + 14.0 * s) + 83.0 * s));
        float2 m = rot(q, 0.8 * (s - 0.5) + 0.25 * sin(6.0 * time + 19.0 * s));
        float wx = (abs(m.x) - 0.36 * flap) / max(0.24 * flap, 0.08);
        float wy = (m.y + 0.05) / 0.48;
        float wing = exp(-(wx * wx + wy * wy));
        float body = exp(-(28.0 * m.x * m.x + 5.0 * m.y * m.y));
        float sil = saturate(0.85 * wing + body);
        fade = smoothstep(0.0, 0.14, t) * (1.0 - smoothstep(0.8, 1.0, t));
        F = fade * op * soft;
        float3 L = lighting(P, float3(0, 0, -1), 0.8, 1.0);
        if (heat > 0.5) {
            float ps = 0.5 + 0.5 * sin(time * (2.6 + 2.2 * s) + 41.0 * s);
            float glow = exp(-5.5 * r2) * (0.35 + 0.65 * ps * ps);
            col = C * (1.45 * glow + 0.35 * sil * L) * F * (1.0 - fog);
            alpha = saturate(0.28 * sil * F);
        } else {
            alpha = saturate(0.72 * sil * F);
            col = C * (0.20 + 1.40 * L) * alpha;
        }
    }
    result = float4(col, alpha);
    return true;
}

float4 PSParticle(PVs i) : SV_Target0 {
    float4 c;
    if (!shade_particle(i, c)) discard;
    return c;
}

float4 PSParticleMask(PVs i) : SV_Target0 {
    float4 c;
    if (!shade_particle(i, c)) discard;
    return float4(saturate(max(1.5 * c.a, max3(c.rgb))), 0, 0, 0);
}
