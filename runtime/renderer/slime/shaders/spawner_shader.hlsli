// The slime spawners in the scene shader, included with QEL_SPAWNER_HOOKS in
// front of shade_pixel.
// The game's slime generators as living goo: a bubbling goo bowl, a waxy
// shell or pod, a goo mound; breathing, a heartbeat that quickens towards a
// spawn, a swelling spawn, a hit flash, cracks as levels are lost, drips over
// a bowl's rim; and the floor stained and lit around the nearest ones.
#define QEL_SPAWNER_BLOCK 1

static float3 g_ssp_n = float3(0, 0, 1);  // the goo's view normal for the G-buffer
static float g_ssp_k = 0.0;               // its weight

float ssp_hash(float2 p) {
    p = frac(p * float2(0.1031, 0.1030));
    p += dot(p, p.yx + 33.33);
    return frac((p.x + p.y) * p.x);
}
float ssp_noise(float2 p) {
    float2 c = floor(p), f = p - c, u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(ssp_hash(c), ssp_hash(c + float2(1, 0)), u.x), lerp(ssp_hash(c + float2(0, 1)), ssp_hash(c + float2(1, 1)), u.x), u.y);
}
float ssp_fbm(float2 p) { return 0.6 * ssp_noise(p) + 0.4 * ssp_noise(2.13 * p + 5.7); }
float3 ssp_world(VsOut i) { return world_position(i.vpos.xyz); }
float3 ssp_to_world(float3 v) { return to_world(v); }
float3 ssp_to_view(float3 w) { return to_view(w); }
float ssp_clock() { return jit.z + sspawn_n.y; }
float ssp_goo(float3 b) { return smoothstep(0.03, 0.15, b.g - max(b.r, b.b)) * smoothstep(0.10, 0.30, b.g); }
bool ssp_skip() { return has(F_PARTICLE) || has(F_HOST_GLOW) || has(F_WATER) || has(F_SCREEN) || has(F_EXACT); }

float ssp_cracks(float2 p, float amount) {
    float2 c = floor(p), f = p - c;
    float f1 = 8.0, f2 = 8.0, nearest = 1.0;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x) {
            float2 m = float2(x, y);
            float2 pt = m + 0.1 + 0.8 * float2(ssp_hash(c + m), ssp_hash(c + m + 17.3));
            float d = length(pt - f);
            if (d < f1) { f2 = f1; f1 = d; nearest = ssp_hash(c + m + 41.1); }
            else if (d < f2) f2 = d;
        }
    return nearest <= amount ? 1.0 - smoothstep(0.0, 0.07, f2 - f1) : 0.0;
}

void ssp_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm) {
    uint bits = rtpad1 >> 24;
    uint variant = bits & 3u;
    if (variant == 0u || ssp_skip()) return;
    if ((bits & 16u) != 0u) {
        c = variant == 1u ? float3(1, 0.1, 0.1) : (variant == 2u ? float3(0.1, 0.3, 1) : float3(1, 1, 0.1));
        return;
    }
    float level = float(max((bits >> 2) & 3u, 1u));
    float active = float((bits >> 5) & 7u) / 7.0;
    float t = ssp_clock();
    float3 wp = ssp_world(i);
    float3 org = summon_origin.xyz;
    float R = max(summon_origin.w, 0.05), top = summon_up.w;
    float3 rel = wp - org;
    float2 q = rel.xz / R;
    float seed = ssp_hash(0.37 * org.xz + 3.1);
    float health = level >= 3.0 ? 1.0 : (level >= 2.0 ? 0.80 : 0.50);
    float damage = 1.0 - health;
    float3 V = normalize(-i.vpos.xyz);
    float3 ns = dot(nrm, V) < 0.0 ? -nrm : nrm;
    float3 wn = ssp_to_world(ns);
    float3 L = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : world_y.xyz;
    float3 Hh = normalize(L + V);
    float lit = 0.45 + 0.55 * saturate(light.w);
    float goo = ssp_goo(base);
    float lum = dot(base, float3(0.2126, 0.7152, 0.0722));
    float ch = summon_up.y;
    float beats = 6.0 * (ch + ch * ch * ch);
    float pw = 0.5 + 0.5 * cos(6.2831853 * beats);
    float pulse = active * pw * pw * pw * pw;
    float br = 0.5 + 0.5 * sin(1.15 * t + 6.2831853 * seed);
    float breath = br * br;
    float sa = summon_up.x;
    float spawn = sa < 1.4 ? smoothstep(0.0, 0.12, sa) * (1.0 - smoothstep(0.3, 1.4, sa)) : 0.0;
    float hit = summon_up.z < 0.9 ? 1.0 - summon_up.z / 0.9 : 0.0;
    float3 green = float3(0.40, 1.00, 0.12);
    float hgt = saturate((top - wp.y) / max(top - org.y, 0.05));
    float px = R / max(length(fwidth(wp)), 1e-4);
    float small = 1.0 - smoothstep(14.0, 60.0, px);
    float crack = 0.0;
    if (damage > 0.3) {
        float2 d = abs(wn.y) > 0.7 ? 1.8 * q : float2(1.1 * atan2(rel.z, rel.x), 1.8 * rel.y / R);
        d += 0.35 * float2(ssp_noise(3.1 * d) - 0.5, ssp_noise(3.1 * d + 9.0) - 0.5);
        crack = ssp_cracks(d + 9.0 * seed, 0.55) * (1.0 - 0.6 * goo);
    }
    float emit = 0.0;
    float fog = fog_share_of(i);
    float3 incoming = c;
    if (variant == 1u) {
        float dc = length(q);
        float liquid = goo * smoothstep(0.55, 0.85, wn.y) * (1.0 - smoothstep(0.80, 1.05, dc));
        float side = 1.0 - liquid;
        float bulge = spawn * exp(-5.0 * dc * dc);
        float ring = spawn * exp(-pow((dc - 0.9 * sa) / 0.10, 2.0));
        float deep = saturate(1.0 - dc / 0.62) * (0.65 + 0.35 * health);
        float3 shallow = 1.15 * lerp(base, 0.85 * green, 0.35);
        float3 murk = float3(0.07, 0.20, 0.04) + 0.25 * base;
        if (liquid > 0.01) {
            float a = 0.10 * t + 6.2831853 * seed;
            float2 qr = float2(q.x * cos(a) - q.y * sin(a), q.x * sin(a) + q.y * cos(a));
            float2 warp = float2(ssp_noise(2.1 * qr + 3.0 + 0.045 * t), ssp_noise(2.1 * qr - 4.0 - 0.038 * t));
            float2 cp = 3.2 * qr + 1.3 * warp;
            float current = ssp_fbm(cp);
            float gx = ssp_fbm(cp + float2(0.06, 0)) - current, gz = ssp_fbm(cp + float2(0, 0.06)) - current;
            float k = 0.6 + 0.4 * health;
            float3 nw = normalize(float3(-5.0 * gx * k + q.x * (1.6 * bulge + 0.8 * ring), 1.0,
                                         -5.0 * gz * k + q.y * (1.6 * bulge + 0.8 * ring)));
            // Bubbles rising through the goo: fewer on a damaged bowl, bigger
            // on a small one; each swells under a thin skin, then pops in a
            // ring of spray.
            float2 bq = q * lerp(2.6, 1.6, small) + 7.0 * seed;
            float2 cell = floor(bq);
            float h1 = ssp_hash(cell), h2 = ssp_hash(cell + 7.7), h3 = ssp_hash(cell + 3.3);
            float ph = frac(t / (2.4 + 2.6 * h1) + h2);
            float2 bd = bq - (cell + 0.5 + (float2(h2, h3) - 0.5) * 0.30);
            float bdist = length(bd);
            float br = (0.14 + 0.16 * h3) * (1.0 + 0.35 * small) * smoothstep(0.0, 0.85, ph);
            float bubble = 0.0, skin = 0.0, spray = 0.0;
            if (h1 + 0.25 >= 0.25 + 0.5 * damage - 0.25 * small && br > 1e-4) {
                if (ph < 0.88) {
                    bubble = 1.0 - smoothstep(0.82 * br, br, bdist);
                    skin = smoothstep(0.55 * br, 0.72 * br, bdist) * (1.0 - smoothstep(0.72 * br, 0.9 * br, bdist));
                    float3 dome = normalize(float3(bd.x, sqrt(max(br * br - bdist * bdist, 0.0)) + 1e-4, bd.y));
                    nw = normalize(lerp(nw, dome, bubble));
                } else {
                    float kb = (ph - 0.88) / 0.12;
                    float dots = ssp_hash(float2(floor(2.0 * atan2(bd.y, bd.x) + 13.0), cell.x + cell.y)) >= 0.55 ? 1.0 : 0.0;
                    spray = (1.0 - smoothstep(0.0, 0.035, abs(bdist - br * (1.0 + 1.6 * kb)))) * (1.0 - kb) * (0.5 + 0.5 * dots);
                }
            }
            float3 n = ssp_to_view(nw);
            float3 liq = lerp(shallow, murk, saturate(1.05 * deep - 0.1 + 0.9 * (current - 0.5))) * lit *
                         (0.85 + 0.3 * saturate(dot(n, L)));
            float3 Hg = normalize(V + normalize(world_y.xyz + 0.7 * V));
            float nh = saturate(dot(n, Hh));
            float spec = pow(nh, lerp(110.0, 40.0, small)) * lerp(2.2, 1.6, small) + 0.12 * pow(nh, 18.0) +
                         pow(saturate(dot(n, Hg)), lerp(60.0, 22.0, small)) * (0.25 + 0.35 * small);
            float fres = 0.04 + 0.96 * pow(1.0 - saturate(dot(n, V)), 5.0);
            liq = lerp(liq, 0.5 * fogc.rgb + 0.25, 0.45 * fres) + spec * float3(0.92, 1.0, 0.85) * saturate(light.w + 0.4);
            liq = lerp(liq, 0.55 * liq, 0.6 * skin) + float3(0.75, 1.0, 0.6) * (bubble * (0.10 + 0.25 * small) + 0.9 * spray);
            float glow = ((0.10 + 0.22 * breath + 0.55 * pulse) * health + 1.4 * bulge + 0.8 * ring + 0.6 * hit) * (1.0 + 0.8 * small);
            liq += 0.55 * green * glow * (1.0 - 0.5 * deep);
            emit = saturate(0.8 * glow) * liquid;
            c = lerp(c, liq, liquid);
            g_ssp_n = n;
            g_ssp_k = liquid * (1.0 - fog);
        }
        base = lerp(base, lerp(shallow, murk, 0.8 * deep), 0.8 * liquid);
        if (side > 0.01) {
            float outer = smoothstep(0.05, 0.35, dot(normalize(wn.xz + 1e-6), normalize(rel.xz + 1e-6))) * smoothstep(0.45, 0.1, wn.y);
            float a01 = atan2(rel.z, rel.x) / 6.2831853 + 0.5;
            float u = 7.0 * a01 + 3.0 * seed;
            float column = floor(u);
            float dh = ssp_hash(float2(column, 31.0 * seed));
            float dlen = (0.35 + 0.65 * ssp_hash(float2(column + 3.0, 5.0))) * (0.5 + 0.5 * health) + 0.6 * spawn;
            float along = saturate(hgt / max(dlen, 0.05));
            float width = (0.16 + 0.10 * dh) * (1.0 - 0.45 * along) + 0.10 * (1.0 - smoothstep(0.0, 0.25, hgt));
            float xoff = abs(frac(u) - 0.5 + 0.05 * sin(9.0 * hgt + 6.2831853 * dh));
            float live = dh >= 0.25 ? 1.0 : 0.0;
            float stream = live * (1.0 - smoothstep(0.7 * width, width, xoff)) * (1.0 - smoothstep(0.85 * dlen, dlen, hgt)) * outer;
            float tip = (1.0 - smoothstep(0.0, 0.08, abs(hgt - 0.9 * dlen))) * live * (1.0 - smoothstep(width, 1.5 * width, xoff)) * outer;
            float bead = frac((0.07 + 0.05 * dh) * t + dh) * dlen;
            float beadk = exp(-pow((hgt - bead) / 0.05, 2.0)) * stream;
            float drip = saturate(stream + 0.8 * tip);
            float stain = (1.0 - smoothstep(0.0, 0.55, hgt)) * (0.55 + 0.45 * ssp_noise(float2(40.0 * a01, 6.0 * hgt) + 5.0 * seed)) *
                          (1.0 - goo) * outer;
            c = lerp(c, c * float3(0.62, 0.78, 0.48), 0.6 * stain * side);
            base = lerp(base, base * float3(0.62, 0.78, 0.48), 0.6 * stain * side);
            float sheen = 0.6 * pow(saturate(dot(ns, Hh)), 60.0);
            float3 dcol = (float3(0.22, 0.62, 0.08) + green * (0.12 + 0.15 * breath) * health) * lit + sheen + beadk * float3(0.5, 0.8, 0.4);
            c = lerp(c, dcol, 0.9 * drip * side) + 0.4 * stain * sheen * side;
            base = lerp(base, float3(0.25, 0.6, 0.1), 0.8 * drip * side);
            emit = max(emit, 0.25 * drip * health);
        }
    } else {
        float patch = saturate(1.4 * goo);
        float crease = patch * saturate(1.0 - 1.7 * lum);
        float pool = saturate(1.6 * crease + 0.7 * crack);
        float wax = 1.0 - patch;
        float nh = saturate(dot(ns, Hh));
        c *= lerp(1.0, 0.86, wax);
        c += (0.55 * pow(nh, 48.0) + 0.06 * pow(nh, 8.0) + 0.10 * pow(1.0 - saturate(dot(ns, V)), 4.0)) * float3(0.95, 1.0, 0.9) * lit * wax;
        float wave = 0.5 + 0.5 * sin(1.15 * t + 6.2831853 * seed - 2.2 * rel.y / R + 2.0 * ssp_noise(2.0 * q + 3.0 * seed));
        float glow = (((0.10 + 0.40 * wave * wave) * (0.4 + 0.6 * breath) + 0.6 * pulse) * health + 1.2 * spawn + 0.7 * hit) * (1.0 + 0.7 * small);
        c = lerp(c, 1.1 * lit * lerp(base, 0.8 * green, 0.30), 0.55 * patch);
        c += 0.55 * green * glow * (0.45 * patch + 0.55 * pool) + 1.6 * float3(0.75, 1.0, 0.6) * pow(nh, 90.0) * pool;
        if (spawn > 0.0) {
            float crown = 1.0 - smoothstep(0.0, 0.5, hgt);
            float u = 9.0 * (atan2(rel.z, rel.x) / 6.2831853 + 0.5);
            float run = (1.0 - smoothstep(0.06, 0.12, abs(frac(u) - 0.5))) * (ssp_hash(float2(floor(u), 13.0 * seed)) >= 0.45 ? 1.0 : 0.0) *
                        (1.0 - smoothstep(0.9 * sa, 0.9 * sa + 0.08, hgt));
            c += 0.5 * green * crown * spawn;
            c = lerp(c, float3(0.25, 0.7, 0.1) * lit + 0.5 * pow(nh, 40.0), 0.85 * run * spawn);
            emit = max(emit, 0.6 * (crown + run) * spawn);
        }
        emit = max(emit, saturate(glow * (0.5 * patch + 0.6 * pool)));
        base = lerp(base, 0.9 * base, 0.5 * wax);
    }
    c = lerp(c, float3(0.02, 0.03, 0.01), 0.75 * crack) + green * crack * (0.25 + 0.35 * breath) * health;
    base = lerp(base, float3(0.03, 0.05, 0.02), 0.6 * crack);
    c += 0.35 * green * hit * goo;
    c = lerp(c, incoming, fog * fog);
    g_emission = max(g_emission, emit * (1.0 - fog));
}

void ssp_floor(VsOut i, inout float3 c, inout float3 base, float3 nrm) {
    if (sspawn_n.x < 0.5 || ssp_skip()) return;
    float3 V = normalize(-i.vpos.xyz);
    float3 ns = dot(nrm, V) < 0.0 ? -nrm : nrm;
    float up = dot(world_y.xyz, ns);
    bool own = (rtpad1 >> 24) != 0u;
    float3 wp = ssp_world(i);
    float3 lightsum = float3(0, 0, 0);
    float stain = 0.0;
    uint count = min(uint(sspawn_n.x), 8u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float4 g = sspawn[2u * k], gc = sspawn[2u * k + 1u];
        float r = max(g.w, 0.01);
        float dh = length(wp.xz - g.xz) / r;
        float dy = wp.y - g.y;
        if (dh > 3.0 || dy < -1.5 * r || dy > 3.0 * r) continue;
        float fall = saturate(1.0 - dh / 3.0);
        lightsum += gc.rgb * fall * fall / (1.0 + 1.5 * dh * dh) * (0.35 + 0.65 * saturate(up));
        if (!own && up > 0.6 && abs(dy) < 0.5 * r) {
            float wob = 0.9 * (ssp_noise(1.6 * wp.xz / r + g.xz) - 0.5) + 0.35 * (ssp_noise(4.3 * wp.xz / r) - 0.5);
            stain = max(stain, (1.0 - smoothstep(1.15, 1.75, dh + wob)) * (0.55 + 0.45 * gc.w));
        }
    }
    float fog = fog_share_of(i);
    if (stain > 0.0) {
        float3 wet = float3(0.50, 0.66, 0.36);
        c = lerp(c, c * wet, 0.7 * stain);
        base = lerp(base, base * wet, 0.7 * stain);
        float3 L = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : world_y.xyz;
        c += 0.45 * pow(saturate(dot(ns, normalize(L + V))), 70.0) * stain * float3(0.85, 1.0, 0.8) * (1.0 - fog);
    }
    c += (0.55 * base + 0.03) * lightsum * (1.0 - fog);
}
