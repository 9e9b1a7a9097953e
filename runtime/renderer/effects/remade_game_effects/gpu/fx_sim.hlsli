// The particle pool's one dispatch (CSSim): spawn into the ring, advance
// the rest; CSClear empties the pool.
RWStructuredBuffer<Particle> pool : register(u0);
StructuredBuffer<Group> groups : register(t5);

static uint rng_state;
float rng() {
    uint x = rng_state * 747796405u + 2891336453u;
    uint w = ((x >> ((x >> 28u) + 4u)) ^ x) * 277803737u;
    rng_state = (w >> 22u) ^ w;
    return (rng_state >> 8u) / 16777216.0;
}

float flattening(uint kind, float heat) {
    if (kind == 1u) return heat > 1.05 ? 0.65 : 0.25;
    if (kind == 8u) return 0.02;
    if (kind == 10u) return 0.68;
    if (kind == 11u) return 0.85;
    if (kind == 12u) return 0.90;
    if (kind == 13u) return 0.78;
    if (kind == 14u) return 0.55;
    if (kind == 15u) return 0.72;
    if (kind >= 4u && kind <= 6u) return 0.48;
    return 1.0;
}

Particle spawn(Group g, uint k, uint head) {
    rng_state = g.kcfs.w * 2654435761u + k * 40503u + head * 97u + 12345u;
    uint kind = g.kcfs.x;
    float heat = g.col_heat.w;
    Particle p;
    float u0 = rng(), u1 = rng(), u2 = rng();
    float3 dir = normalize(float3(2.0 * u0 - 1.0 + 0.0001, 2.0 * u1 - 1.0 + 0.0001, 2.0 * u2 - 1.0 + 0.0001));
    float r = g.pos_radius.w * pow(rng(), 0.45);
    float fy = flattening(kind, heat);
    p.a = float4(g.pos_radius.xyz + dir * r * float3(1.0, fy, 1.0), 0.0);
    float r0 = rng(), r1 = rng(), r2 = rng();
    float3 rv = float3(r0, r1, r2) * 2.0 - 1.0;
    float3 base = g.vel_spread.xyz;
    float speed = g.vel_spread.w;
    float life = g.size_life.y, size = g.size_life.x;
    float3 v;
    float col_k = 1.0;
    if (kind == 8u || kind == 9u) {
        v = base;
        p.b.w = max(0.05, life * (0.90 + 0.20 * rng()));
        p.c.w = size * (0.92 + 0.16 * rng());
    } else if (kind == 13u) {
        float3 outv = normalize(float3(dir.x, 0.65 * abs(dir.y) + 0.14, dir.z));
        float bl = length(base);
        float3 fwd = bl > 0.25 ? base / bl : outv;
        float3 cone = normalize(outv + fwd * (max(0.0, 0.55 - dot(outv, fwd)) * 1.15));
        float jet = 0.55 + 0.90 * rng();
        v = base * jet + (cone * 0.62 + rv * 0.32) * speed;
        p.b.w = max(0.08, life * (0.72 + 0.56 * rng()));
        col_k = 0.86 + 0.28 * rng();
        p.c.w = size * (0.76 + 0.52 * rng());
    } else {
        v = base + rv * speed;
        p.b.w = max(0.05, life * (0.65 + 0.7 * rng()));
        col_k = 0.85 + 0.3 * rng();
        p.c.w = size * (0.7 + 0.6 * rng());
    }
    p.b.xyz = v;
    p.c.xyz = g.col_heat.xyz * col_k;
    p.d = float4(heat, (float)kind, rng(), g.extra.x);
    if (g.extra.y > 0.01) p.a.w = (0.15 + 0.57 * rng()) * g.extra.y * p.b.w;
    return p;
}

float3 curl(float3 p, float time) {
    float3 q = p * 0.85 + float3(0.0, 0.30 * time, 0.0);
    float3 A = float3(sin(1.7 * q.y + 1.3 * q.z + 0.9 * time), sin(1.5 * q.z + 1.9 * q.x + 0.7 * time),
                      sin(1.6 * q.x + 1.2 * q.y + 1.1 * time));
    float3 B = float3(cos(2.9 * q.z - 2.3 * q.y + 0.4 * time), cos(3.1 * q.x - 2.1 * q.z),
                      cos(2.7 * q.y - 2.5 * q.x + 0.5 * time));
    return A + 0.5 * B;
}
float3 spin(float a, float sgn, float ky, float my) { return float3(sgn * cos(a), ky * sin(my * a), sgn * sin(a)); }
float3 across(float3 v, float sgn, float floor_len, float k) {
    float3 perp = float3(-v.z * sgn, 0.0, v.x * sgn);
    return perp * (k / max(length(v.xz), floor_len));
}

void advance(inout Particle p) {
    float age = p.a.w, life = p.b.w;
    int kind = (int)round(p.d.y);
    float t = clamp(age / life, 0.0, 1.0);
    float s = p.d.z;
    float sgn = s > 0.5 ? 1.0 : -1.0;
    float size = p.c.w;
    float heat = p.d.x;
    float time = tm.z, dt = tm.w;
    float sc = 1.0;
    if (kind == 10 || kind == 13) sc = clamp(1.15 * size, 0.55, 2.0);
    if (kind == 0 || kind == 1 || kind == 3) sc = clamp(1.4 * size, 0.45, 2.4);
    float f = 1.3, gt = 1.0;
    if (kind == 0) f = 0.8;
    else if (kind == 10) f = 0.72;
    else if (kind == 13) f = 0.82;
    else if (kind == 11) { f = 1.15; gt = 1.75; }
    else if (kind == 12) { f = 0.85; gt = 1.15; }
    else if (kind == 4) f = 0.35;
    float3 pos = p.a.xyz;
    float rs = sqrt(sc);
    float3 turb = curl(pos * (f / rs) + 7.0 * s, time * gt) * (simp.w * rs);
    float3 v = p.b.xyz;
    float rise = 0.0, drag = 0.0, tg = 0.0, wm = 0.3;
    float3 extra = float3(0, 0, 0);
    if (kind == 0) {
        rise = (0.65 + 1.05 * (1.0 - t)) * sc; drag = 0.78; tg = 0.50 + 0.95 * t; wm = 0.8;
        if (heat > 0.001) heat *= exp(-1.45 * dt);
    } else if (kind == 1) {
        bool fireball = heat > 1.05;
        rise = (fireball ? 3.4 : 2.9) * sc; drag = fireball ? 1.55 : 1.9; tg = 1.15;
        heat *= exp(-1.05 * dt);
    } else if (kind == 2) {
        rise = -3.4; drag = 0.42; tg = 1.35; wm = 0.50;
    } else if (kind == 3) {
        rise = 0.35 * sc; drag = 1.2; tg = 1.0 + 1.5 * t;
    } else if (kind == 4) {
        rise = 0.06 + 0.16 * sin(0.85 * time + 23.0 * s); drag = 1.55; tg = 0.45; wm = 0.25;
    } else if (kind == 5) {
        rise = -0.68; drag = 1.20; tg = 1.35; wm = 1.15;
    } else if (kind == 6) {
        if (heat > 0.5) { rise = -15.5 - 3.0 * s; drag = 0.38; tg = 0.18; wm = 1.25; }
        else if (heat > 0.2) { rise = -0.55; drag = 0.65; tg = 0.85; wm = 2.05; }
        else {
            rise = -1.9 - 0.6 * s; drag = 1.05; tg = 1.25; wm = 1.55;
            float a = time * (2.4 + 2.2 * s) + 41.0 * s;
            extra = float3(cos(a), 0.35 * sin(1.3 * a), sin(a)) * 1.15;
        }
    } else if (kind == 8 || kind == 9) {
        rise = 0.0; drag = 1.8; tg = 0.0; wm = 0.0;
    } else if (kind == 10) {
        bool trail = heat > 0.5;
        rise = (trail ? 0.09 + 0.22 * (1.0 - t) : 0.26 + 0.48 * (1.0 - t)) * sc;
        drag = trail ? 1.48 : 1.18; tg = (trail ? 0.85 : 1.15) + 0.95 * t; wm = trail ? 0.52 : 0.38;
        extra = spin(time * (1.8 + 1.5 * s) + 37.0 * s, sgn, 0.16, 1.7) * ((trail ? 0.55 : 1.45) * (1.0 - 0.55 * t));
    } else if (kind == 11) {
        rise = 0.24 + 0.42 * sin(4.5 * time + 29.0 * s); drag = 0.85; tg = 1.65; wm = 0.35;
        extra = across(v, sgn, 0.5, 4.8 + 5.2 * sin(7.5 * time + 41.0 * s)) + float3(0.0, 1.35 * cos(6.0 * time + 19.0 * s), 0.0);
    } else if (kind == 12) {
        rise = 0.50 + 0.36 * sin(2.2 * time + 23.0 * s); drag = 1.10; tg = 1.20; wm = 0.45;
        extra = spin(time * (2.6 + 1.8 * s) + 53.0 * s, sgn, 0.35, 1.4) * 2.35;
    } else if (kind == 13) {
        bool linger = heat > 0.5;
        rise = (linger ? 0.14 * (1.0 - t) - 0.30 * t : 0.36 * (1.0 - t) - 0.46 * t) * sc;
        drag = linger ? 1.15 : 1.55; tg = (linger ? 0.82 : 0.95) + 0.85 * t; wm = linger ? 0.52 : 0.40;
        float a = time * (1.9 + 1.4 * s) + 43.0 * s;
        extra = float3(sgn * cos(a), -0.10, sgn * sin(a)) * ((linger ? 0.45 : 0.85) * (1.0 - 0.55 * t));
    } else if (kind == 14) {
        bool bloom = heat >= 0.5;
        rise = (bloom ? 0.72 * (1.0 - t) - 0.42 * t : 1.25 * (1.0 - 0.55 * t)) * sc;
        drag = bloom ? 1.38 : 1.05; tg = 0.72 + 0.65 * t; wm = bloom ? 0.45 : 0.18;
        float k = bloom ? 4.8 * (1.0 - 0.62 * t) : 7.8 * (1.0 - 0.25 * t);
        float a = time * (3.2 + 2.0 * s) + 47.0 * s;
        extra = across(v, 1.0, 0.35, k) + float3(cos(a), 0.28 * sin(1.3 * a), sin(a)) * 1.15;
    } else if (kind == 15) {
        rise = (1.65 + 0.85 * (1.0 - t)) * sc; drag = 0.78; tg = 0.85; wm = 0.12;
        extra = across(v, 1.0, 0.40, 10.5 + 4.5 * sin(7.0 * time + 31.0 * s)) + float3(0.0, 0.95 * cos(8.0 * time + 19.0 * s), 0.0);
    } else {
        rise = 0.04; drag = 2.8; tg = 0.85; wm = 0.16;
        extra = float3(sin(11.3 * time + 47.0 * s) * cos(5.7 * time + 13.0 * s), 0.65 * sin(8.9 * time + 31.0 * s),
                       cos(10.7 * time + 61.0 * s) * sin(4.3 * time + 23.0 * s)) * 4.2;
    }
    float3 nv = v + (float3(0.0, rise, 0.0) + simp.xyz * wm + turb * tg + extra) * dt;
    nv *= exp(-drag * dt);
    float3 np = pos + nv * dt;
    if (upv.w > -1e8) {
        float fl = upv.w;
        if (kind == 2 && np.y < fl) {
            np.y = fl;
            nv = float3(nv.x * 0.68, 0.48 * abs(nv.y), nv.z * 0.68);
        } else if ((kind == 10 || kind == 13 || kind == 14) && np.y < fl + 0.22) {
            np.y = fl + 0.22;
            nv.y = max(nv.y, 0.06);
        } else if (kind == 6 && np.y < fl - 0.5) {
            age = life;
        }
    }
    p.a = float4(np, age + dt);
    p.b.xyz = nv;
    p.d.x = heat;
}

[numthreads(64, 1, 1)]
void CSSim(uint3 id : SV_DispatchThreadID) {
    uint n = cnt.x, i = id.x;
    if (i >= n) return;
    uint head = cnt.w % n;
    uint rel = (i + n - head) % n;
    if (rel < cnt.z && cnt.y > 0u) {
        uint lo = 0u, hi = cnt.y;
        while (hi - lo > 1u) {
            uint mid = (lo + hi) / 2u;
            if (groups[mid].kcfs.z <= rel) lo = mid; else hi = mid;
        }
        Group g = groups[lo];
        pool[i] = spawn(g, rel - g.kcfs.z, cnt.w);
        return;
    }
    Particle p = pool[i];
    if (p.a.w >= p.b.w) return;
    advance(p);
    pool[i] = p;
}

[numthreads(64, 1, 1)]
void CSClear(uint3 id : SV_DispatchThreadID) {
    if (id.x >= cnt.x) return;
    Particle z;
    z.a = 0; z.b = 0; z.c = 0; z.d = 0;
    pool[id.x] = z;
}
