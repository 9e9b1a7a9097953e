// The style effects of the pickup shader (kinds 0 to 15): little scenes
// drawn in the camera-facing proxy round an item.
float pfx_swell(float t) {
    float u = frac(t / 1.6);
    float g = u < 0.88 ? u / 0.88 : 1.0 - (u - 0.88) / 0.12;
    return g * g * (3.0 - 2.0 * g);
}

// Growth potion: a glass orb swelling in a 1.6 s loop.
float4 pfx_kind0() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float u = frac(t / 1.6);
    float g = pfx_swell(t);
    float s = lerp(0.48, 1.0, g);
    float R = 0.44 * s;
    float2 c = float2(0, -0.10 * s);
    float2 p = (q - c) / R;
    float r = length(p);
    float dq = length(q - c);
    float aura = glow(dq / (1.25 * R), 1.6) * (0.35 + 0.35 * g);
    float ripples = 0.0;
    [unroll] for (int k = 0; k < 2; ++k) {
        float ph = frac(u + 0.5 * k);
        ripples += exp(-sq((dq - R * (1.0 + 0.9 * ph)) / (0.03 + 0.04 * ph))) * sq(1.0 - ph);
    }
    float4 res = float4(g_c0 * (aura + 0.55 * ripples), 0.0);
    float2 kp = (q - c - float2(0, 0.98 * R)) / R;
    float cork = smoothstep(0.03, -0.01, max(abs(kp.x) - 0.26, abs(kp.y - 0.10) - 0.16) - 0.04);
    if (r > 0.9 && cork > 0.0) {
        float3 n = normalize(float3(kp.x / 0.3, 0.25, sqrt(saturate(1.0 - kp.x * kp.x / 0.09))));
        float3 col = shade_solid(n, float3(0.42, 0.27, 0.15) * (0.8 + 0.2 * vnoise(30.0 * kp)), 0.0, 0.1);
        res = float4(col, 1.0) * cork + res * (1.0 - cork);
    }
    if (r < 1.0) {
        float3 n = float3(p, sqrt(1.0 - r * r));
        float sw = fbm(rot(p, 0.8 * t) * 1.6 + float2(5.0 * seed, -0.5 * t));
        float liquid = (0.45 + 0.75 * sw) * (0.7 + 0.5 * saturate(0.4 - 0.8 * p.y));
        float3 inside = g_c0 * liquid * (0.75 + 0.45 * g) + g_c1 * cube(saturate(1.3 * sw - 0.35)) * 0.8;
        float3 glass = shade_solid(n, lerp(g_c0, float3(1, 1, 1), 0.35), 0.0, 0.95);
        float rim = cube(1.0 - n.z);
        float3 col = inside * (0.55 + 0.45 * n.z) + 0.55 * glass + 0.45 * g_c1 * rim;
        float e = smoothstep(1.0, 0.94, r);
        res = float4(col, 0.94) * e + res * (1.0 - 0.94 * e);
    }
    res.rgb += g_c1 * sparkles(q, t, seed, 5.0, 0.2, 0.08) * smoothstep(0.95, 0.5, length(q)) * 0.9;
    return res;
}

// Shrink bottle: dwindles in the same loop, silver sparks drawn inwards.
float4 pfx_kind1() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float g = pfx_swell(t);
    float s = lerp(1.0, 0.5, g);
    float2 p = q / s;
    float sp = 0.0;
    [unroll] for (int k = 0; k < 6; ++k) {
        float ph = frac(0.8 * t + k / 6.0 + seed);
        float a = k * TAU / 6.0 + 2.5 * ph + 3.0 * seed;
        float2 at = lerp(0.95, 0.15, ph) * float2(cos(a), sin(a));
        sp += exp(-dot(q - at, q - at) / 0.0012) * smoothstep(0.0, 0.2, ph) * (1.0 - ph);
    }
    float4 res = float4(1.3 * g_c0 * sp + 0.18 * g_c1 * glow(length(q) / s, 3.0), 0.0);
    float2 bp = p - float2(0, -0.14);
    float body = length(bp / float2(0.32, 0.36));
    float neck = max(abs(p.x) - 0.11, abs(p.y - 0.27) - 0.10);
    float inside = min(body - 1.0, neck / 0.12);
    if (inside < 0.0) {
        float x = clamp(body - 1.0 < neck / 0.12 ? bp.x / 0.32 : p.x / 0.11, -1.0, 1.0);
        float band = sin(TAU * (asin(x) / PI + 2.6 * p.y - 1.4 * t));
        float3 albedo = lerp(g_c1 * float3(0.75, 0.45, 0.25), lerp(g_c1, float3(1, 0.85, 0.45), 0.45),
                             smoothstep(-0.25, 0.25, band));
        float3 n = float3(x, 0.0, sqrt(saturate(1.0 - x * x)));
        float3 col = shade_solid(n, albedo, 0.25, 0.9) + 0.25 * g_c1 * smoothstep(0.6, 1.0, band);
        float e = smoothstep(0.0, -0.06, inside);
        res = float4(col, 1.0) * e + res * (1.0 - e);
    }
    float2 cp = p - float2(0, 0.42);
    float cap = max(length(cp / float2(0.17, 0.10)) - 1.0, -cp.y - 0.06);
    if (cap < 0.0) {
        float3 n = normalize(float3(cp.x / 0.17, max(cp.y, 0.0) / 0.10, 0.6));
        float e = smoothstep(0.0, -0.08, cap);
        res = float4(shade_solid(n, g_c0, 1.0, 0.85), 1.0) * e + res * (1.0 - e);
    }
    return res;
}

float4 pfx_flame(float2 q, float t, float seed, float tall, float size) {
    float2 p = q / size;
    p.x /= lerp(1.0, lerp(1.0, 0.45, saturate(0.5 * p.y + 0.5)), tall);
    float r = length(p * float2(1.0, lerp(1.0, 0.75, tall)) + float2(0, 0.15 * tall));
    float2 w = 2.0 * q / size + float2(13.0 * seed, -t * (2.0 + 0.8 * tall));
    float na = fbm(w);
    float nb = fbm(2.2 * w + 1.8 * na + float2(3.1, -1.4 * t));
    float lick = saturate(p.y + 0.3) * (nb - 0.45) * 1.1;
    float dens = saturate(1.05 - 1.25 * r + 0.9 * (na - 0.5) + lick);
    float heat = saturate(1.02 * pow(dens, 1.2) + 0.32 * glow(r, 5.0));
    float3 col = pfx_fire_ramp(heat, g_c0, g_c1) * (1.5 * heat + 0.05) +
                 lerp(g_c0, g_c1, 0.5) * 1.2 * sparkles(q, t, seed, 7.0, 0.55, 0.07) * smoothstep(-0.3, 0.5, q.y) *
                     smoothstep(1.0, 0.55, length(q)) +
                 0.18 * g_c0 * glow(length(q) / size, 1.8);
    return float4(col, saturate(0.4 * smoothstep(0.1, 0.55, dens)));
}

// Fire ball.
float4 pfx_kind2() { return pfx_flame(g_q, g_t, g_seed, 0.0, 0.62); }

// Gas puff.
float4 pfx_kind3() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float2 p = rot(q, 0.35 * t);
    float2 w = 1.5 * p + float2(7.0 * seed, 0.3 * t);
    float na = fbm3(w);
    float nb = fbm3(1.9 * w + 1.5 * na - 0.2 * t);
    float breathe = 0.94 + 0.06 * sin(2.2 * t + 6.0 * seed);
    float dens = saturate((0.66 + 0.38 * (na - 0.5) + 0.22 * (nb - 0.5) - length(q) / (0.66 * breathe)) * 1.8 + 0.45);
    float body = smoothstep(0.0, 1.0, dens);
    float3 n = normalize(float3(1.1 * q + 0.6 * (float2(na, nb) - 0.5), 0.65));
    float3 L = lit(g_vc, to_vn(n));
    float shine = pow(saturate(dot(n, normalize(float3(-0.3, 0.65, 0.7)))), 18.0) * body * 0.6;
    float3 col = g_c0 * (0.55 + 0.45 * nb) * body * (0.55 * L + 0.45) + 0.6 * g_c1 * shine +
                 0.25 * g_c0 * glow(length(q), 3.5);
    float wisp = smoothstep(0.55, 0.8, nb) * smoothstep(1.0, 0.55, length(q)) * (1.0 - body);
    col += 0.25 * g_c0 * wisp;
    return float4(col, saturate(0.85 * body + 0.2 * wisp));
}

// Lightning wisp: grows from a point and re-forms ten times a second.
float4 pfx_kind4() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float hop = floor(10.0 * t);
    float cycle = frac(t / 1.6);
    float grow = smoothstep(0.0, 0.45, cycle) * (1.0 - 0.6 * smoothstep(0.85, 1.0, cycle));
    float flicker = 0.7 + 0.3 * h11(hop + 51.0 * seed);
    float base = -0.6, top = lerp(-0.4, 0.75, grow);
    float core = 0.0, halo = 0.0;
    float2 prev = float2(0, base);
    [unroll] for (int k = 1; k <= 4; ++k) {
        float2 next = float2(0.32 * sin(1.9 * k + 3.0 * t + 6.0 * seed) * k / 4.0, lerp(base, top, k / 4.0));
        float2 a = arc(q, prev, next, 0.37 * hop + k, seed + 0.17 * k, 0.12, 0.045);
        core += a.x;
        halo += a.y;
        prev = next;
    }
    [unroll] for (int b = 0; b < 2; ++b) {
        float2 from = float2(0.2 * sin(3.0 * b + 3.0 * t), lerp(base, top, 0.4 + 0.3 * b));
        float2 to = from + float2((h11(hop + 7.0 * b) - 0.5) * 0.7, 0.15 + 0.15 * h11(3.0 * hop + b));
        float2 a = arc(q, from, to, 0.41 * hop + 3.0 * b, seed + 0.31 * b, 0.08, 0.03);
        core += 0.6 * a.x;
        halo += 0.4 * a.y;
    }
    float2 bq = q - float2(0, base);
    float spark = 1.2 * glow(length(bq), 90.0);
    float spark_glow = 0.35 * glow(length(bq), 14.0);
    float wisp = 0.14 * glow(length((q - float2(0, 0.5 * (base + top))) * float2(1.8, 1.1)), 2.4) * (0.4 + grow);
    return float4((g_c0 * (0.6 * halo + wisp + spark_glow) + g_c1 * (1.4 * core + spark)) * flicker, 0.0);
}

// A polished medallion swinging to face the camera.
float4 pfx_medallion(float2 q, float t, float seed, float3 metal, float3 gem, float gem_glow) {
    float sw = 0.55 * sin(1.3 * t + TAU * seed);
    float sx = max(abs(cos(sw)), 0.3);
    float2 p = float2(q.x / sx, q.y) / 0.40;
    float r = length(p);
    if (r >= 1.0) return float4(0, 0, 0, 0);
    float a = atan2(p.y, p.x);
    float rim = smoothstep(0.74, 0.82, r) * (1.0 - smoothstep(0.93, 1.0, r));
    float star_r = 0.30 + 0.32 * pow(abs(cos(4.0 * a)), 6.0);
    float star = smoothstep(star_r + 0.02, star_r - 0.02, r) * smoothstep(0.25, 0.29, r);
    float gr = r / 0.27;
    float3 col;
    if (r < 0.27) {
        float3 gn = normalize(float3(0.8 * p / 0.27, sqrt(saturate(1.0 - gr * gr)) + 0.2));
        float3 inner = gem * (0.55 + 0.6 * glow(gr, 1.5)) * (0.8 + 0.2 * sin(3.0 * t + 5.0 * seed));
        col = inner * gem_glow + 0.6 * shade_solid(gn, 0.6 * gem, 0.0, 1.0);
    } else {
        float slope = lerp(-0.25, r < 0.86 ? 1.2 : -1.6, rim);
        float2 dir = p / max(r, 1e-4);
        float3 n = normalize(float3(dir * slope * 0.6, 1.0));
        n.x = n.x * cos(sw) + n.z * sin(sw);
        n = normalize(n);
        float3 albedo = metal * lerp(1.0, 0.62, star) * (0.9 + 0.1 * vnoise(9.0 * p));
        col = shade_solid(n, albedo, 1.0, lerp(0.8, 0.45, star)) + 0.25 * gem * gem_glow * glow(gr - 1.0, 6.0);
    }
    float cover = smoothstep(1.0, 0.95, r);
    return float4(col * cover, cover);
}

float4 pfx_fire_ring(float2 q, float t, float seed, float rim) {
    float r = max(length(q), 1e-4), a = atan2(q.y, q.x);
    float up = saturate(0.5 + 0.5 * q.y / r);
    float na = fbm(float2(2.6 * a + 7.0 * seed, 3.2 * r - 2.4 * t));
    float nb = fbm(float2(5.3 * a - 3.0 * seed, 6.0 * r - 3.6 * t) + na);
    float reach = 0.07 + 0.22 * up * up + 0.11 * na;
    float dens = saturate(1.0 - (r - rim) / reach + 0.7 * (nb - 0.5)) * smoothstep(rim - 0.06, rim, r) * (0.55 + 0.6 * na);
    float heat = saturate(1.25 * dens);
    return float4(pfx_fire_ramp(heat, g_c0, g_c1) * 1.5 * heat, saturate(0.35 * dens));
}

// Fire medallion.
float4 pfx_kind5() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float4 back = over(pfx_fire_ring(q, t, seed, 0.36),
                       pfx_flame(q - float2(0, 0.25), t, seed, 1.0, 0.85) * smoothstep(-0.3, 0.1, q.y));
    float4 med = pfx_medallion(q, t, seed, float3(0.78, 0.48, 0.26), float3(1, 0.35, 0.08), 1.3);
    float4 front = pfx_flame(q * float2(1.2, 1.0) - float2(0, 0.25), 1.1 * t, seed + 0.37, 1.0, 0.75);
    front.rgb *= smoothstep(-0.15, 0.25, q.y) * 0.8;
    front.a *= 0.4;
    return over(float4(front.rgb, 0.5 * front.a), over(med, back));
}

// Light medallion.
float4 pfx_kind6() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float r = length(q), a = atan2(q.y, q.x);
    float rays = (pow(0.5 + 0.5 * cos(8.0 * a + 0.7 * t), 6.0) + 0.7 * pow(0.5 + 0.5 * cos(13.0 * a - 1.1 * t + 1.3), 10.0)) *
                 (0.55 + 0.45 * fbm3(float2(4.0 * a, 2.0 * r - 0.8 * t + 5.0 * seed))) * smoothstep(1.0, 0.4, r) *
                 smoothstep(0.3, 0.45, r);
    float pulse = 0.85 + 0.15 * sin(2.6 * t + 6.0 * seed);
    float halo = 0.45 * exp(-sq((r - 0.52 * pulse) / 0.05));
    float4 back = float4(g_c0 * (0.55 * rays + halo + 0.3 * glow(r, 2.2)) * pulse, 0.0);
    float4 med = pfx_medallion(q, t, seed, float3(1, 0.80, 0.38), g_c1, 1.6);
    float4 front = float4(g_c1 * 1.2 * sparkles(q, t, seed, 5.0, 0.12, 0.08) * smoothstep(1.0, 0.4, r), 0.0);
    return over(front, over(med, back));
}

// Acid medallion: an oozing ring with swelling drips.
float4 pfx_kind7() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float4 med = pfx_medallion(q, t, seed, float3(0.55, 0.62, 0.35), g_c0, 1.5);
    float r = max(length(q), 1e-4), a = atan2(q.y, q.x);
    float ring_r = 0.41 + 0.03 * sin(5.0 * a - 1.6 * t + 4.0 * seed) + 0.025 * (fbm3(float2(3.0 * a, 0.6 * t)) - 0.5);
    float thick = 0.022 + 0.03 * sq(0.5 + 0.5 * sin(3.0 * a + 1.1 * t + 7.0 * seed)) +
                  0.04 * smoothstep(0.0, -1.0, q.y / r) * (0.5 + 0.5 * sin(7.0 * a + t));
    float dist = abs(r - ring_r) - thick;
    [unroll] for (int k = 0; k < 3; ++k) {
        float x = 0.17 * (k - 1) + 0.04 * sin(9.0 * seed + k);
        float cyc = frac(0.5 * t + 0.37 * k + seed);
        float swell = saturate(cyc / 0.65);
        float drop_r = (0.025 + 0.03 * swell) * (1.0 - smoothstep(0.85, 1.0, cyc));
        float bottom = -sqrt(max(0.41 * 0.41 - x * x, 0.0));
        float fall = cyc > 0.65 ? 8.0 * sq(cyc - 0.65) : 0.0;
        float2 at = float2(x, bottom - drop_r - fall);
        dist = min(dist, length(q - at) - drop_r);
        if (cyc < 0.65) dist = min(dist, seg_dist(q, float2(x, bottom), at) - 0.4 * drop_r);
    }
    float cover = smoothstep(0.012, -0.008, dist);
    float h = saturate(-dist / 0.05);
    float3 n = normalize(float3(q / r * (1.0 - h), h + 0.3));
    float3 ooze = shade_solid(n, 0.55 * g_c0, 0.0, 1.0) + g_c0 * (0.12 + 0.25 * h) +
                  0.6 * g_c1 * step(0.97, vnoise(40.0 * q + float2(0, -2.0 * t)));
    float4 res = over(float4(ooze, 0.9) * cover, med);
    res.rgb += 0.22 * g_c0 * glow(r, 2.3) * (1.0 - res.a);
    return res;
}

// Lightning medallion.
float4 pfx_kind8() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float hop = floor(9.0 * t);
    float flicker = 0.75 + 0.25 * h11(hop + 23.0 * seed);
    float4 med = pfx_medallion(q, t, seed, float3(0.82, 0.86, 0.95), g_c0, 1.5);
    float core = 0.0, halo = 0.0;
    [unroll] for (int k = 0; k < 4; ++k) {
        float a0 = (h11(1.3 * hop + 7.1 * k + 11.0 * seed) + k / 4.0) * TAU;
        float a1 = a0 + 0.8 + 0.8 * h11(hop + k);
        float2 c = arc(q, 0.40 * float2(cos(a0), sin(a0)), 0.40 * float2(cos(a1), sin(a1)), hop + k, seed + 0.1 * k, 0.10, 0.035);
        core += c.x;
        halo += c.y;
        float a2 = a0 + 0.3;
        float out_r = 0.72 + 0.2 * h11(2.0 * hop + k);
        float2 l = arc(q, 0.40 * float2(cos(a2), sin(a2)), out_r * float2(cos(a2), sin(a2)), hop + 3.0 * k, seed + 0.2 * k, 0.12, 0.03);
        core += 0.8 * l.x;
        halo += 0.6 * l.y;
    }
    float r = length(q);
    float4 back = float4(0.35 * g_c0 * glow(r, 2.5) * flicker, 0.0);
    float4 arcs = float4((0.6 * g_c0 * halo + 1.3 * g_c1 * core) * flicker, 0.0);
    return over(arcs, over(med, back));
}

float4 pfx_orbit(float count, float speed, float tilt) {
    float2 q = g_q;
    float3 col = 0.12 * g_c0 * glow(length(q), 3.0);
    for (int k = 0; k < (int)count; ++k) {
        float a = speed * g_t + k * TAU / count + TAU * g_seed;
        float depth = sin(a);
        float2 at = float2(0.86 * cos(a), 0.86 * tilt * sin(a));
        float2 dir = normalize(float2(-sin(a), tilt * cos(a)));
        float size = 0.065 * (1.0 + 0.3 * depth);
        col += lerp(g_c0, g_c1, 0.35 + 0.3 * depth) * bolt(q, at, dir, 0.55, size) * (0.9 + 0.6 * depth);
    }
    return float4(col, 0.0);
}

// Orbiting bolts.
float4 pfx_kind9() { return pfx_orbit(3.0, 2.6, 0.45); }
float4 pfx_kind10() { return pfx_orbit(5.0, 2.1, 0.45); }

// Crystal with streaks.
float3 pfx_streak(float2 q, int k, out float front) {
    float tilt = k == 0 ? 0.42 : 0.30;
    float turn = k == 0 ? 0.35 : -0.9;
    float dir = k == 0 ? 1.0 : -1.0;
    float head = 7.0 * g_t * dir + TAU * g_seed + 2.0 * k;
    float2 p = rot(q, -turn);
    float2 e = float2(p.x / 0.66, p.y / (0.66 * tilt));
    float le = max(length(e), 1e-4);
    float dist = (le - 1.0) * 0.66 * lerp(tilt, 1.0, abs(e.x) / le);
    float ang = atan2(e.y, e.x);
    float behind = fmod(dir * (head - ang) + 64.0 * TAU, TAU);
    float trail = exp(-behind / 1.6) * (0.35 + 0.65 * exp(-behind / 0.25));
    float width = 0.065 * (0.4 + 0.6 * exp(-behind / 1.2));
    float v = exp(-dist * dist / (width * width)) * trail * 1.7;
    front = sin(ang) > 0.0 ? 1.0 : 0.0;
    return front > 0.5 ? lerp(g_c0, g_c1, exp(-behind / 0.3)) * v : 0.55 * g_c0 * v;
}
float4 pfx_kind11() {
    float2 q = g_q;
    float R = 0.36;
    float4 res = float4(0.25 * g_c0 * glow(length(q), 3.0), 0.0);
    float3 front_col = 0;
    [unroll] for (int k = 0; k < 2; ++k) {
        float front;
        float3 c = pfx_streak(q, k, front);
        if (front > 0.5) front_col += c;
        else res.rgb += c;
    }
    float2 p = q / R;
    float pr = length(p);
    if (pr < 1.0) {
        float a = atan2(p.y, p.x);
        float2 facet = float2(floor(7.0 * a / TAU + 0.5 + 7.0 * g_seed), floor(2.2 * pr));
        float2 tiltv = (h22(facet) - 0.5) * 0.45;
        float3 n = normalize(float3(p * 0.6 + tiltv, sqrt(saturate(1.0 - pr * pr)) + 0.3));
        float neb = fbm(rot(p, 1.5 * g_t) * 2.2 + 9.0 * g_seed);
        float3 col = shade_solid(n, g_c0 * float3(0.75, 0.7, 1.0), 0.0, 1.0) + g_c0 * (0.18 + 0.55 * neb * neb) +
                     0.9 * g_c1 * cube(saturate(1.4 * neb - 0.45)) + 0.3 * g_c1 * pow(saturate(n.z), 8.0);
        float e = smoothstep(1.0, 0.93, pr);
        res = float4(col, 1.0) * e + res * (1.0 - e);
    }
    res.rgb += front_col * 1.3 + 0.4 * g_c1 * front_col;
    return res;
}

// Ricocheting bolt.
float2 pfx_zig(float s) {
    return float2(lerp(-0.42, 0.52, s), lerp(-0.34, 0.34, abs(frac(1.5 * s + 0.25) * 2.0 - 1.0)));
}
float4 pfx_kind12() {
    float2 q = g_q;
    float s = frac(0.55 * g_t + g_seed);
    float fade = smoothstep(0.0, 0.08, s) * smoothstep(1.0, 0.9, s);
    float trail = 0.0;
    [unroll] for (int k = 0; k < 10; ++k) {
        float2 a = pfx_zig(max(s - 0.025 * k, 0.0)), b = pfx_zig(max(s - 0.025 * (k + 1), 0.0));
        trail += exp(-sq(seg_dist(q, a, b) / (0.03 + 0.005 * k))) * (1.0 - k / 11.0);
    }
    float2 head = pfx_zig(s);
    float2 dir = normalize(head - pfx_zig(max(s - 0.01, 0.0)) + float2(1e-5, 0));
    float2 d = q - head;
    float along = dot(d, dir), side = dot(d, float2(-dir.y, dir.x));
    float shaft = (along < 0.0 && along > -0.50) ? exp(-side * side / 0.00035) : 0.0;
    float tip = (along >= 0.0 && along < 0.14) ? step(abs(side), 0.45 * (0.14 - along)) : 0.0;
    float fletch = (along < -0.38 && along > -0.52) ? step(abs(side), 0.03) : 0.0;
    float flashes = 0.0;
    [unroll] for (int b = 0; b < 3; ++b) {
        float at = (2.0 * b + 1.0) / 6.0;
        float age = s - at;
        if (age >= 0.0 && age < 0.2) flashes += exp(-18.0 * age) * glow(length(q - pfx_zig(at)), 120.0);
    }
    float3 glow_col = (0.9 * g_c0 * trail + 1.5 * g_c1 * flashes + 0.8 * g_c1 * glow(length(d), 60.0)) * fade;
    float3 solid = lerp(float3(0.75, 0.78, 0.85), g_c1, 0.3) * shaft + float3(0.95, 0.97, 1.0) * tip +
                   float3(0.95, 0.72, 0.25) * fletch;
    float cover = saturate(shaft + tip + fletch) * fade;
    return over(float4(solid * fade, cover), float4(glow_col, 0.0));
}

// Wind streaks (also every kind without an effect of its own).
float4 pfx_kind13() {
    float2 q = g_q;
    float3 col = 0.20 * g_c0 * glow(length(q), 2.6);
    float streaks = 0.0;
    [unroll] for (int k = 0; k < 6; ++k) {
        float y = 1.3 * (h11(3.7 * k + 5.0 * g_seed) - 0.5);
        float speed = 1.6 + 1.2 * h11(1.3 * k);
        float hx = frac(0.5 * speed * g_t + h11(9.1 * k + g_seed)) * 2.6 - 1.3;
        float len = 0.35 + 0.25 * h11(2.2 * k);
        float behind = hx - q.x;
        float taper = saturate(1.0 - behind / len) * step(0.0, behind);
        streaks += exp(-sq((q.y - y) / (0.012 * (0.3 + 0.7 * taper)))) * taper;
    }
    streaks *= smoothstep(0.25, 0.45, abs(q.y) + 0.3 * abs(q.x));
    col += 0.75 * g_c1 * streaks + 0.9 * g_c1 * sparkles(q, g_t, g_seed, 4.0, 0.25, 0.07) * smoothstep(1.0, 0.5, length(q));
    return float4(col, 0.0);
}

// Arcs round the blue flask.
float4 pfx_kind14() {
    float2 q = g_q;
    float t = g_t, seed = g_seed;
    float hop = floor(10.0 * t);
    float flicker = 0.75 + 0.25 * h11(hop + 29.0 * seed);
    float2 centre = float2(0, -0.05), axes = float2(0.40, 0.62);
    float core = 0.0, halo = 0.0;
    [unroll] for (int k = 0; k < 5; ++k) {
        float a0 = (h11(1.7 * hop + 5.3 * k + 13.0 * seed) + k / 5.0) * TAU;
        float a1 = a0 + 0.9 + 1.1 * h11(hop + 3.1 * k);
        float2 p0 = centre + axes * float2(cos(a0), sin(a0)), p1 = centre + axes * float2(cos(a1), sin(a1));
        float2 c = arc(q, p0, p1, hop + k, seed + 0.13 * k, 0.09, 0.03);
        core += c.x;
        halo += c.y;
        if (k < 3) {
            float a2 = a0 + 0.35;
            float2 from = centre + axes * float2(cos(a2), sin(a2));
            float2 to = centre + (1.7 + 0.5 * h11(2.0 * hop + k)) * axes * float2(cos(a2), sin(a2));
            float2 l = arc(q, from, to, hop + 2.0 * k, seed + 0.29 * k, 0.10, 0.025);
            core += 0.8 * l.x;
            halo += 0.6 * l.y;
        }
    }
    float back = 0.20 * glow(length((q - centre) / axes), 1.6);
    return float4((g_c0 * (0.55 * halo + back) + 1.3 * g_c1 * core) * flicker, 0.0);
}

// Treasure glints: twelve twinkling stars over the gold.
float4 pfx_kind15() {
    float w = g_c0w;
    float coin = floor((w - 1.0) / 400.0 + 0.001);
    float rest = w - 1.0 - 400.0 * coin;
    float b = floor(rest / 4.0 + 0.001);
    float band = 0.1 * b;
    float hh = max(rest - 4.0 * b, 0.05);
    float disk = lerp(lerp(0.5, 0.36, b >= 1.0 ? 1.0 : 0.0), 0.12, coin);
    float3 up = normalize(float3(vrow0.y, vrow1.y, vrow2.y));
    float3 ax = normalize(float3(vrow0.x, vrow1.x, vrow2.x));
    float3 az = normalize(float3(vrow0.z, vrow1.z, vrow2.z));
    float proxy_px = px_len(g_vc.z, g_rad);
    float3 col = 0;
    [loop] for (int k = 0; k < 12; ++k) {
        float a = h11(7.3 * k + 91.0 * g_seed) * TAU;
        float rr = sqrt(h11(3.1 * k + 33.0 * g_seed + 1.7)) * disk * g_rad;
        float h = h11(5.7 * k + 13.0 * g_seed);
        float oy = (g_c1w + hh * (coin > 0.5 ? 0.12 + 0.76 * h : band + (1.0 - band) * (0.04 + 0.26 * h))) * g_rad;
        float3 P = g_vc + (ax * cos(a) + az * sin(a)) * rr + up * oy;
        if (P.z < 2.5 * scr.z) continue;
        float rate = 0.5 + 0.9 * h11(1.9 * k + 5.0 * g_seed);
        float phase = h11(2.3 * k + 17.0 * g_seed) * TAU;
        float tw = pow(saturate(sin(rate * g_t + phase)), 8.0);
        float size = max(proxy_px * (0.05 + 0.055 * h11(4.4 * k + g_seed)) * tw, 0.5);
        float2 d = (g_pix - to_px(P)) / size;
        float core = exp(-3.0 * dot(d, d));
        float rays = exp(-0.9 * abs(d.x)) * exp(-6.0 * abs(d.y)) + exp(-0.9 * abs(d.y)) * exp(-6.0 * abs(d.x));
        float seen = g_zs < P.z - 0.12 * g_rad ? 0.0 : 1.0;
        col += lerp(g_c0, g_c1, saturate(core)) * (1.6 * core + 0.9 * rays) * tw * seen * bloom_gain();
    }
    return float4(col, 0.0);
}
