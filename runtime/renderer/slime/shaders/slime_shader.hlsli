// Living slimes in the scene shader, included with QEL_SLIME_HOOKS in front
// of shade_pixel (compiled with QEL_SLIME_GLOW, the slime card with QEL_SLIME).
// Floor glow, contact shadow, wet halo, drying trails and death puddles of the
// living slimes, the goo of acid trap pools, and (with QEL_SLIME) the slime
// card's ray-marched dome. Defining the block's name lets shade_pixel call it.
#define QEL_SLIME_BLOCK 1
#define SLIME_DRAW 2097152u
#define SLIME_POOL 4194304u

static float3 g_slime_n = float3(0, 0, -1);  // the dome's view normal for the G-buffer
static float g_slime_emit = 0.0;             // the glow of the dome's core
static float3 g_pool_n = float3(0, 0, 0);    // an acid pool's goo normal (0: no pool)

bool slime_draw_px() { return (rtpad2 & SLIME_DRAW) != 0u && !has(F_SCREEN) && !has(F_EXACT); }

float slg_hash(float2 p) {
    float3 q = frac(float3(p.x, p.y, p.x) * float3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}
float slg_noise(float2 p) {
    float2 c = floor(p), f = p - c, u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(slg_hash(c), slg_hash(c + float2(1, 0)), u.x),
                lerp(slg_hash(c + float2(0, 1)), slg_hash(c + float2(1, 1)), u.x), u.y);
}
float3 slg_world(VsOut i) { return world_position(i.vpos.xyz); }
float3 slg_rgb(float w) { return fmod(floor(w / float3(1, 256, 65536)), 256.0) / 255.0; }
float3 slg_facing(VsOut i, float3 n) { return dot(n, -i.vpos.xyz) < 0.0 ? -n : n; }
float3 slg_sky(float k) { return lerp(performance.yzw, fogc.rgb, 0.3) + k; }

// A bubble of a cell lattice: its swell (before 0.88 of its life), a spray ring after.
void slg_bubble(float2 q, float t, float period_base, float period_span, float present, out float bubble, out float spray,
                out float2 dir) {
    float2 cell = floor(q);
    float h1 = slg_hash(cell), h2 = slg_hash(cell + 7.7), h3 = slg_hash(cell + 3.3);
    float ph = frac(t / (period_base + period_span * h1) + h2);
    float2 centre = cell + 0.5 + (float2(h2, h3) - 0.5) * 0.3;
    float r = (0.13 + 0.15 * h3) * smoothstep(0.0, 0.85, ph) * step(0.35, h1) * present;
    float2 d2 = q - centre;
    float d = length(d2);
    dir = d > 1e-4 ? d2 / d : float2(0, 0);
    bubble = 0.0;
    spray = 0.0;
    if (r <= 1e-4) return;
    if (ph < 0.88) bubble = 1.0 - smoothstep(0.82 * r, r, d);
    else {
        float k = (ph - 0.88) / 0.12;
        spray = (1.0 - smoothstep(0.0, 0.035, abs(d - r * (1.0 + 1.5 * k)))) * (1.0 - k);
    }
}

#if defined(QEL_SLIME_GLOW)
float3 slime_floor_glow(VsOut i, float3 nrm, float3 base) {
    float3 n = slg_facing(i, nrm);
    float reach = slime_n.z;
    float3 sum = float3(0, 0, 0);
    uint count = min(uint(slime_n.x), 12u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float3 d = slime_glow[k].xyz - i.vpos.xyz;
        float d2 = dot(d, d);
        if (d2 >= reach * reach) continue;
        float fall = 1.0 - d2 / (reach * reach);
        float facing = saturate(dot(n, d) / max(sqrt(d2), 0.01) * 0.75 + 0.25);
        sum += slg_rgb(slime_glow[k].w) * fall * fall * facing;
    }
    return (base + 0.05) * sum * slime_n.y * (1.0 - fog_share_of(i));
}

void slime_floor_marks(VsOut i, inout float3 c, inout float3 base, float3 nrm) {
    float3 n = slg_facing(i, nrm);
    float3 up = world_y.xyz;
    float upk = smoothstep(0.55, 0.8, dot(n, up));
    if (upk <= 0.0) return;
    float3 wp = slg_world(i);
    float t = slime_m.z;
    float wet = 0, gloss = 0, shadow = 0, edge = 0, emit = 0, film = 0, layer = 0;
    float3 goo = float3(0, 0, 0);
    float weight = 0;
    uint glows = min(uint(slime_n.x), 12u);
    [loop] for (uint k = 0u; k < glows; ++k) {
        float4 f = slime_foot[k];
        float r = max(f.w, 0.01);
        float3 d = wp - f.xyz;
        float2 q = d.xz / r;
        float s2 = dot(q, q);
        if (abs(d.y) > 0.6 * r || s2 > 5.0) continue;
        float s = sqrt(s2);
        float wob = (slg_noise(d.xz * 2.2 / r + f.xz) - 0.5) * 0.45;
        float halo = 1.0 - smoothstep(1.0, 1.55, s + wob);
        shadow = max(shadow, exp(-1.6 * s2) * 0.62);
        wet = max(wet, 0.85 * halo);
        gloss = max(gloss, 0.6 * halo);
        edge = max(edge, 2.0 * halo * (1.0 - halo));
        goo += slg_rgb(slime_glow[k].w) * halo;
        weight += halo;
        emit = max(emit, 0.10 * exp(-0.7 * s2));
    }
    uint groups = min(uint(slime_m.x), 6u);
    [loop] for (uint g = 0u; g < groups; ++g) {
        float4 b = slime_trail_b[g];
        float3 db = wp - b.xyz;
        if (dot(db, db) > b.w * b.w) continue;
        float width = floor(slime_trail[8u * g].w / 8.0) / 20.0;
        [loop] for (uint p = 0u; p + 1u < 8u; ++p) {
            float4 p0 = slime_trail[8u * g + p], p1 = slime_trail[8u * g + p + 1u];
            if (p0.w < 0.0 || p1.w < 0.0) break;
            float2 ab = p1.xz - p0.xz;
            float h = saturate(dot(wp.xz - p0.xz, ab) / max(dot(ab, ab), 1e-6));
            float dist = length(wp.xz - (p0.xz + ab * h));
            if (abs(wp.y - lerp(p0.y, p1.y, h)) >= 1.2 * width || dist >= 1.4 * width) continue;
            float age = lerp(fmod(p0.w, 8.0), fmod(p1.w, 8.0), h);
            float life = saturate(1.0 - age / 4.5);
            float wob = (slg_noise(wp.xz * 1.3 / width) - 0.5) * 0.6 * width;
            float w = width * (0.55 + 0.45 * life);
            float cov = (1.0 - smoothstep(0.55 * w, w, dist + wob)) * smoothstep(0.0, 0.25, life);
            wet = max(wet, cov * (0.35 + 0.5 * life));
            gloss = max(gloss, cov * life * life);
            layer = max(layer, 0.35 * cov * life);
            film = max(film, cov * life * (1.0 - saturate(dist / max(w, 0.001))));
            edge = max(edge, 2.4 * cov * (1.0 - cov) * life);
            goo += float3(0.35, 0.9, 0.2) * cov;
            weight += cov;
        }
    }
    uint splats = min(uint(slime_m.y), 8u);
    [loop] for (uint k2 = 0u; k2 < splats; ++k2) {
        float4 sp = slime_splat[k2], pp = slime_splat_p[k2];
        float r = max(sp.w, 0.01), a = pp.x, sd = pp.y * 6.2831853;
        float3 d = wp - sp.xyz;
        if (abs(d.y) > 0.7 * r || dot(d.xz, d.xz) > 4.0 * r * r) continue;
        float grow = 0.55 + 0.45 * smoothstep(0.0, 0.35, a) + 0.12 * smoothstep(0.5, 6.0, a);
        float2 q = d.xz / (r * grow);
        float th = atan2(q.y, q.x);
        float lobes = 1.0 + 0.22 * sin(3.0 * th + sd) + 0.13 * sin(5.0 * th - 2.3 * sd) + 0.3 * (slg_noise(2.5 * q + sd) - 0.5);
        float lq = length(q);
        float cov = 1.0 - smoothstep(0.82, 1.0, lq / lobes);
        float sector = (th / 6.2831853 + 0.5) * 11.0;
        float hs = slg_hash(float2(floor(sector), 3.1 * sd));
        float da = (frac(sector) - 0.5) * 0.55;
        float dr = length(float2(lq - (1.15 + 0.35 * hs), da));
        cov = max(cov, (1.0 - smoothstep(0.06 + 0.06 * hs, 0.12 + 0.08 * hs, dr)) * step(0.55, hs));
        float fresh = exp(-a / 2.2), stay = 1.0 - smoothstep(6.0, 10.0, a);
        wet = max(wet, cov * (0.45 + 0.5 * fresh) * stay);
        gloss = max(gloss, cov * fresh);
        layer = max(layer, cov * fresh);
        edge = max(edge, 4.0 * cov * (1.0 - cov) * fresh);
        goo += slg_rgb(pp.w) * cov * stay;
        weight += cov * stay;
        emit = max(emit, 0.25 * cov * exp(-3.0 * a));
        shadow = max(shadow, 0.25 * cov * fresh);
    }
    if (wet + shadow <= 0.002) return;
    goo = weight > 0.001 ? goo / weight : float3(0.4, 1.0, 0.2);
    wet *= upk;
    gloss *= upk;
    edge *= upk;
    shadow *= upk;
    layer *= upk;
    float3 tint = lerp(float3(1, 1, 1), 0.85 * goo + 0.08, 0.55);
    c *= 1.0 - shadow;
    c = lerp(c, 0.5 * c * tint, wet);
    base = lerp(base * (1.0 - shadow), 0.6 * base * tint, wet);
    c = lerp(c, 0.26 * goo + 0.35 * c, 0.75 * layer);
    base = lerp(base, 0.4 * goo, 0.6 * layer);
    float2 rp = 2.6 * wp.xz;
    float2 grad = 0.30 * float2(slg_noise(rp + float2(0.05 * t, 0)) - slg_noise(rp + float2(0.37, 0.04 * t)),
                                slg_noise(rp.yx + 3.1 - 0.03 * t) - slg_noise(rp.yx + 7.7));
    float3 nw = normalize(up - (world_x.xyz * grad.x + world_z.xyz * grad.y) * gloss);
    float3 L = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : up;
    float3 V = normalize(-i.vpos.xyz);
    float spec = pow(saturate(dot(nw, normalize(L + V))), 45.0) * 0.7 * saturate(light.w + 0.3);
    float3 sky = slg_sky(0.08);
    float F = min(0.04 + 0.96 * pow(1.0 - saturate(dot(n, V)), 5.0), 0.3);
    float3 add = (spec * float3(0.95, 1.0, 0.9) + 0.35 * sky * F) * gloss + 0.35 * lerp(goo, float3(1, 1, 1), 0.45) * edge +
                 goo * emit + (0.20 * sky + 0.05 * goo) * film * upk;
    c += add * (1.0 - fog_share_of(i));
}

void slime_pool_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm) {
    float3 wp = slg_world(i);
    float R = max(slime0.w, 0.01), s = 6.2831853 * slime1.x, t = slime_m.z;
    float2 q = (wp.xz - slime0.xz) / R;
    float rr = length(q);
    float a = 0.08 * t + s;
    float2 qr = float2(q.x * cos(a) - q.y * sin(a), q.x * sin(a) + q.y * cos(a));
    float2 cp = 3.0 * qr + 1.2 * float2(slg_noise(2.0 * qr + 0.04 * t), slg_noise(2.0 * qr - 4.0 - 0.035 * t));
    float n0 = slg_noise(cp);
    float2 grad = float2(slg_noise(cp + float2(0.08, 0)) - n0, slg_noise(cp + float2(0, 0.08)) - n0) / 0.08 * 0.10;
    float bubble, spray;
    float2 bdir;
    slg_bubble(2.2 * q + s, t, 2.2, 2.4, 1.0 - smoothstep(0.75, 0.9, rr), bubble, spray, bdir);
    grad -= bdir * bubble * 0.4;
    float3 up = world_y.xyz;
    float3 n = normalize(up - world_x.xyz * grad.x - world_z.xyz * grad.y);
    g_pool_n = n;
    float top = max(c.r, max(c.g, c.b));
    float3 hue = top > 0.02 ? c / top : float3(0.4, 1.0, 0.2);
    float rim = smoothstep(0.70, 0.86, rr) * (1.0 - smoothstep(0.90, 1.0, rr));
    float deep = saturate(1.0 - rr / 0.75);
    float lit = 0.5 + 0.5 * saturate(light.w);
    float3 L = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : up;
    float3 V = normalize(-i.vpos.xyz);
    float3 Hg = normalize(V + normalize(up + 0.7 * V));
    float spec = pow(saturate(dot(n, normalize(L + V))), 120.0) * 2.2 * saturate(light.w + 0.4) + pow(saturate(dot(n, Hg)), 80.0) * 0.20;
    float F = 0.04 + 0.96 * pow(1.0 - saturate(dot(n, V)), 5.0);
    float3 col = lerp(0.55 * hue * lit, 0.10 * hue * hue + 0.01, deep * (0.75 + 0.25 * n0)) +
                 hue * (0.10 + 0.08 * sin(1.3 * t + s)) * (1.0 - 0.5 * deep) + 0.55 * slg_sky(0.12) * F +
                 spec * float3(0.95, 1.0, 0.88) + 0.45 * lerp(hue, float3(1, 1, 1), 0.5) * rim +
                 float3(0.75, 1.0, 0.6) * (0.10 * bubble + 0.8 * spray);
    float fog = fog_share_of(i);
    c = lerp(col, c, fog);
    base = lerp(0.5 * hue, 0.12 * hue, deep);
}
#endif

#if defined(QEL_SLIME)
// The dome's size factors from the motion (the renderer sizes the card with the same).
float2 slime_body_scale() {
    float E = max(slime8.w, 0.0), sq = slime8.x, L = slime8.z, D = slime6.x;
    float rk = (0.35 + 0.65 * min(E, 1.0)) * (1.0 + 0.18 * max(E - 1.0, 0.0)) * (1.0 + 0.22 * sq) * (1.0 + 0.5 * D);
    float hk = max(pow(min(E, 1.3), 1.5) * (1.0 - 0.45 * sq) * (1.0 - 0.5 * min(L, 0.0) - 0.25 * max(L, 0.0)) * (1.0 - 0.88 * D), 0.0);
    return float2(rk, hk);
}

static float2 g_sl_heading;
static float g_sl_lod;
static float g_sl_pop;

float slime_rho(float2 p, float rk, out float lead) {
    float R = slime0.w, sn = slime3.z, hs = slime3.w, D = slime6.x, amp = slime7.y, t = slime2.w;
    float2 j = slime7.zw;
    float L = slime8.z, bend = slime8.y, s = 6.2831853 * slime5.w;
    float cw = sin(6.2831853 * slime7.x), cr = sin(6.2831853 * slime7.x - 1.9);
    float2 side = float2(-g_sl_heading.y, g_sl_heading.x);
    float2 pj = p - 0.30 * R * j;
    float a = dot(pj, g_sl_heading), b = dot(pj, side), an = a / R;
    b += bend * R * (0.55 * clamp(an, -1.5, 1.5) * clamp(an, -1.5, 1.5) - 0.12);
    float Lp = max(L, 0.0), Lm = min(L, 0.0);
    float front = 1.0 + 0.45 * sn + 0.20 * amp * cw + 0.70 * Lp + 0.30 * Lm;
    float rear = 1.0 + 0.10 * sn - 0.16 * amp * cr + 0.15 * Lp + 0.30 * Lm;
    float st = lerp(rear, front, smoothstep(-0.4 * R, 0.4 * R, a));
    float2 q = float2((a - (0.15 * sn + 0.30 * Lp) * R) / st, b * (1.0 + 0.15 * sn + 0.10 * amp * cw + 0.25 * Lp));
    lead = clamp(q.x / R, -1.0, 1.0);
    float th = atan2(p.y, p.x);
    float creep = 0.10 * sin(2.0 * th + 3.0 * s) + 0.06 * sin(3.0 * th + 0.50 * t + s) + 0.04 * sin(5.0 * th - 0.73 * t + 2.7 * s);
    float sharp = lerp(4.0, 10.0, g_sl_lod);
    float pod1 = pow(saturate(sin(2.0 * th + 0.21 * t + 5.0 * s)), sharp) * (0.55 + 0.45 * sin(0.57 * t + 1.7 * s));
    float pod2 = pow(saturate(sin(3.0 * th - 0.16 * t + 1.3 * s)), 1.4 * sharp) * (0.5 + 0.5 * sin(0.43 * t + 3.1 * s + 2.0));
    creep += (0.26 * pod1 + 0.18 * pod2) * (1.0 - 0.5 * amp) * (1.0 - 0.6 * Lp) + 0.09 * hs * sin(4.0 * th + s) +
             0.14 * D * sin(5.0 * th + 2.3 * s);
    return length(q) / (R * rk * (1.0 + creep));
}

float slime_base_height(float rho, float lead, float2 p, float hk) {
    float R = slime0.w, H = slime1.w, sn = slime3.z, hs = slime3.w, amp = slime7.y, t = slime2.w, Lp = max(slime8.z, 0.0);
    float s = saturate(1.0 - rho * rho);
    float h = H * s * (0.40 + 0.60 * s);
    h *= 1.0 + 0.30 * sn * lead + 0.25 * Lp * lead;
    h *= 1.0 + 0.30 * amp * sin(6.2831853 * slime7.x - 2.8 * lead);
    h *= 1.0 + (0.05 + 0.05 * (1.0 - amp)) * sin(1.3 * t + 31.0 * slime5.w);
    h *= 1.0 + 0.5 * hs * cos(5.0 * rho - 0.6);
    h *= saturate(1.0 + 0.9 * dot(p, slime7.zw) / R);
    return h * hk;
}

float slime_detail(float2 p, float rho) {
    float R = slime0.w, H = slime1.w, t = slime2.w, seed = slime5.w;
    float2 m = p / R, drift = float2(0.11, 0.07) * t;
    float ripple = 0.65 * slg_noise(2.3 * m + drift + 17.0 * seed) + 0.35 * slg_noise(4.9 * m - 1.6 * drift + 5.0 * seed);
    float d = (ripple - 0.5) * 0.12 * H;
    float2 bq = m * lerp(1.5, 2.6, g_sl_lod) + 13.0 * seed;
    float2 cell = floor(bq);
    float h1 = slg_hash(cell), h2 = slg_hash(cell + 7.31), h3 = slg_hash(cell + 3.17);
    g_sl_pop = 0.0;
    if (h1 < 0.5 && rho < 0.78) {
        float life = frac(t / (2.4 + 3.0 * h2) + h3);
        float2 centre = cell + 0.5 + (float2(h2, h3) - 0.5) * 0.36;
        float radius = 0.20 + 0.14 * h1;
        float dist = length(bq - centre);
        if (life <= 0.86) {
            float swell = smoothstep(0.0, 0.82, life);
            float x = dist / max(radius * swell, 0.001);
            d += sqrt(saturate(1.0 - x * x)) * 0.30 * H * swell;
        } else {
            float k = (life - 0.86) / 0.14;
            float e = (dist - radius * (0.6 + 1.2 * k)) / 0.035;
            g_sl_pop = exp(-e * e) * (1.0 - k);
        }
    }
    return d;
}

float slime_height(float2 p, float2 scale, out float rho) {
    float lead;
    rho = slime_rho(p, scale.x, lead);
    if (rho >= 1.0) return 0.0;
    return slime_base_height(rho, lead, p, scale.y) + slime_detail(p, rho) * saturate(6.0 * (1.0 - rho)) * lerp(0.5, 1.0, g_sl_lod);
}

PsOut slime_shade(VsOut i, out float3 base) {
    PsOut o;
    float R = slime0.w, H = slime1.w, t = slime2.w;
    float3 C = slime0.xyz, U = slime1.xyz, X = slime2.xyz;
    g_sl_heading = dot(slime3.xy, slime3.xy) > 1e-6 ? normalize(slime3.xy) : float2(1, 0);
    base = saturate(slime5.rgb);
    if (slime6.w < 0.5) discard;
    float2 scale = slime_body_scale();
    if (scale.y < 0.001) discard;
    float px = R * viewp.x / max(C.z, 0.1) * rt.x / max(screen.x, 1.0);
    g_sl_lod = smoothstep(10.0, 60.0, px);
    float3 Zs = cross(X, U) * slime6.z;
    float3 dv = normalize(i.vpos.xyz);
    float3 ro = float3(-dot(C, X), -dot(C, U), -dot(C, Zs));
    float3 rd = float3(dot(dv, X), dot(dv, U), dot(dv, Zs));
    // The dome's bounding cylinder: the radius and the slab 0..Hb.
    float sn = slime3.z, Lp = max(slime8.z, 0.0), j = length(slime7.zw), amp = slime7.y, hs = slime3.w;
    float Rb = R * (max(scale.x, 1.0) * (1.85 + 0.9 * sn + 0.35 * amp + 1.9 * Lp + 0.15 * abs(hs)) + 0.3 * j + 1.2 * abs(slime8.y));
    float Hb = H * (scale.y * (1.0 + 0.3 * sn + 0.25 * Lp) * (1.0 + 0.3 * amp) * 1.1 * (1.0 + 0.5 * abs(hs)) * (1.0 + 1.4 * j) + 0.45);
    float A = dot(rd.xz, rd.xz), B = dot(ro.xz, rd.xz), Cc = dot(ro.xz, ro.xz) - Rb * Rb;
    float disc = B * B - A * Cc;
    if (A < 1e-12 || disc < 0.0) discard;
    float sq = sqrt(disc);
    float t0 = (-B - sq) / A, t1 = (-B + sq) / A;
    if (abs(rd.y) < 1e-6) {
        if (ro.y < 0.0 || ro.y > Hb) discard;
    } else {
        float ya = (0.0 - ro.y) / rd.y, yb = (Hb - ro.y) / rd.y;
        t0 = max(t0, min(ya, yb));
        t1 = min(t1, max(ya, yb));
    }
    t0 = max(t0, 0.0);
    if (t1 < t0) discard;
    // March the height field, then refine the first hit by bisection.
    uint steps = px >= 30.0 ? 14u : 8u;
    float dt = (t1 - t0) / float(steps);
    float lo = t0, hi = -1.0, rho = 1.0;
    [loop] for (uint k = 0u; k <= steps; ++k) {
        float tt = t0 + dt * float(k);
        float3 p = ro + rd * tt;
        float h = slime_height(p.xz, scale, rho);
        if (rho < 1.0 && p.y <= h) { hi = tt; break; }
        lo = tt;
    }
    if (hi < 0.0) discard;
    [unroll] for (uint b = 0u; b < 5u; ++b) {
        float mid = 0.5 * (lo + hi);
        float3 p = ro + rd * mid;
        float h = slime_height(p.xz, scale, rho);
        if (rho < 1.0 && p.y <= h) hi = mid;
        else lo = mid;
    }
    float th = hi;
    float2 p = (ro + rd * th).xz;
    float eps = 0.035 * R;
    float r0, r1, r2;
    float h0 = slime_height(p, scale, r0);
    float pop = g_sl_pop;
    float hx = slime_height(p + float2(eps, 0), scale, r1), hz = slime_height(p + float2(0, eps), scale, r2);
    float3 nl = normalize(float3(-(hx - h0) / eps, 1.0, -(hz - h0) / eps));
    float3 n = normalize(X * nl.x + U * nl.y + Zs * nl.z);
    float3 V = -dv;
    float nv = dot(n, V);
    if (nv < 0.02) n = normalize(n + V * (0.02 - nv));
    float3 P = dv * th;
    o.depth = screen.z / max(P.z, screen.z);
    // Albedo from the card's texture, pulled to the slime's hue.
    float2 qq = clamp(p / (1.1 * R), -1.0, 1.0);
    float2 uv = ((slime4.xy + qq * slime4.zw) * uvx.xy + uvx.zw) * uvs.xy;
    float4 texel = tex0.SampleLevel(s_cc, uv, 0);
    float3 hue = saturate(slime5.rgb);
    float tmax = max(texel.r, max(texel.g, texel.b));
    float3 tn = tmax > 0.05 ? texel.rgb / tmax : hue;
    float3 albedo = 0.92 * lerp(hue, tn, 0.30 * saturate(2.0 * texel.a));
    base = albedo;
    float thick = saturate(h0 / max(H, 0.001));
    float3 Ld = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : normalize(U + 0.3 * V);
    float lightk = lerp(0.65, 1.0, saturate(light.w));
    float nL = saturate(dot(n, Ld));
    float F = 0.02 + 0.98 * pow(1.0 - saturate(dot(n, V)), 5.0);
    float nH = saturate(dot(n, normalize(Ld + V)));
    float spec = (pow(nH, lerp(60.0, 260.0, g_sl_lod)) * lerp(1.5, 4.0, g_sl_lod) + pow(nH, 44.0) * 0.30) * (0.35 + 0.65 * nL);
    float3 Lg = normalize(U + 0.6 * V - 0.35 * X);
    float glint = pow(saturate(dot(n, normalize(Lg + V))), lerp(40.0, 160.0, g_sl_lod)) * lerp(0.8, 0.35, g_sl_lod);
    float3 murk = 0.035 * albedo * albedo;
    float thin = 1.0 - thick;
    float3 col = lerp(murk, 0.6 * albedo, 0.08 + 0.92 * thin * thin) * (0.45 + 0.55 * nL) * lightk;
    float core = pow(thick, 1.6) * (0.8 + 0.2 * sin(1.7 * t + 9.0 * slime5.w));
    col += (albedo * (0.12 + 0.55 * core) + 0.24 * lerp(albedo, float3(0.9, 1.0, 0.55), 0.35) * core * core) * slime6.y;
    float3 sky = slg_sky(0.12);
    col += 0.5 * F * lerp(0.25 * albedo, sky * lerp(float3(1, 1, 1), albedo, 0.55), saturate(0.5 * dot(n, U) + 0.5));
    col += float3(1.0, 1.0, 0.94) * spec * lightk + lerp(albedo, float3(1.0, 1.0, 0.94), 0.6) * glint;
    float rw = max(0.17, 1.6 / max(px, 1.0));
    float rim = smoothstep(0.95 - rw, 0.95 - 0.25 * rw, r0) * (1.0 - smoothstep(0.96, 1.0, r0));
    col += lerp(albedo, float3(1, 1, 1), 0.5) * rim * lerp(0.80, 0.45, g_sl_lod) + 0.8 * lerp(albedo, float3(1, 1, 1), 0.6) * pop +
           0.6 * albedo * abs(hs);
    // The game's hit flash on the goo.
    if ((rtpad1 & 255u) != 0u) {
        float3 flash = float3(float(rtpad0 & 255u), float((rtpad0 >> 8) & 255u), float((rtpad0 >> 16) & 255u)) / 255.0;
        float kf = float(rtpad1 & 255u) / 255.0;
        col = lerp(col, flash, 0.42 * kf * kf) + 0.48 * flash * (1.0 - saturate(dot(n, V))) * kf;
    }
    // Thin goo and the outline let the floor through; the core, the rim and
    // the highlights are opaque.
    float alpha = saturate(lerp(0.32, 0.86, smoothstep(0.0, 0.5, thick)) + 0.20 * F + 0.40 * rim + 0.25 * (spec + glint));
    float fog = fog_share_of(i);
    col = lerp(col, fogc.rgb, fog);
    g_slime_n = n;
    g_slime_emit = saturate(0.6 * core * slime6.y);
    // Where the pipeline blends with source factor one, the colour comes premultiplied.
    if (smokep.w > 0.5 && (blend_src & 7u) == 1u) col *= alpha;
    o.colour = float4(col, alpha);
    o.motion = motion_of(i);
    return o;
}
#endif
