// The vertex stage: projection, jitter and the interpolants.

// View space to clip space by the game's projection; z/w = near / depth.
float4 project_with(float3 v, float4 vp, bool snap) {
    float sx = v.x * vp.x + vp.z * v.z;
    float sy = v.y * vp.y + vp.w * v.z;
    if (snap && screen.w > 0.5 && v.z > screen.z) {
        sx = round(sx / v.z * 8.0) / 8.0 * v.z;
        sy = round(sy / v.z * 8.0) / 8.0 * v.z;
    }
    return float4(2.0 * sx / screen.x - v.z, 2.0 * sy / screen.y - v.z, screen.z, v.z);
}

// The Voodoo depth bias: one unit is one step of the 16-bit W buffer.
float4 depth_biased(float4 clip, float vz) {
    if (zbias != 0.0) {
        float zp = max(vz, screen.z);
        float dz = zbias * exp2(floor(log2(zp))) / 4096.0;
        clip.z = screen.z * vz / max(vz + dz, 0.001);
    }
    return clip;
}

float4 jittered(float4 clip) {
    clip.xy += jit.xy * clip.w;
    return clip;
}

VsOut VS(VsIn v) {
    VsOut o = (VsOut)0;
    o.opos = v.pos;
    o.col = float4(1, 1, 1, 1);
    if (has(F_WORLD_FAN)) {
        float4 clip = project_with(v.pos, viewp, false);
        float4 prev = v.nrm.z > screen.z ? project_with(v.nrm, viewp_prev, false) : clip;
        o.cur = clip;
        o.prev = prev;
        clip = depth_biased(clip, v.pos.z);
        o.pos = has(F_EXACT) ? clip : jittered(clip);
        o.uv = v.uv;
        o.uva = v.uv;
        o.uv1 = v.uv1;
        o.vpos = float4(v.pos, 0);
        o.vnrm = float4(0, 0, 1, 0);
        return o;
    }
    if (has(F_SCREEN)) {
        float w = 1.0 / max(v.pos.z, 1e-9);
        float2 ndc = float2((v.pos.x + xoff) * 2.0 / screen.x - 1.0, v.pos.y * 2.0 / screen.y - 1.0);
        float depth = min(screen.z * v.pos.z, 1.0) * w;
        float4 clip = float4(ndc * w, depth, w);
        float2 pndc = float2((v.uv1.x + xoff) * 2.0 / screen.x - 1.0, v.uv1.y * 2.0 / screen.y - 1.0);
        o.cur = clip;
        o.prev = float4(pndc * w, depth, w);
        float alpha = v.shade;
        o.uv1 = float2(0, 0);
        if (has(F_PARTICLE) && finish.w > 0.5) {
            float slot = floor(v.shade / 2.0);
            alpha = v.shade - 2.0 * slot;
            o.uv1 = float2(slot, 0);
        }
        o.col = float4(v.nrm, alpha);
        o.uv = v.uv;
        o.uva = v.uv;
        o.vpos = float4(0, 0, has(F_SOFT) ? w : 0.0, 0);
        o.vnrm = float4(0, 0, 1, 0);
        o.pos = (has(F_EXACT) || has(F_NOJIT)) ? clip : jittered(clip);
        return o;
    }
    float3 p = v.pos;
    if ((rtpad0 & (1u << 25)) != 0u && (shademode == 1u || shademode == 3u) && !has(F_EXACT)) {
        // Wind sway of Ultra characters: upper parts move a little with time.
        float sway = sin(jit.z * 1.7 + p.y * 0.05) * 0.015 * max(p.y, 0.0);
        p.x += sway;
    }
    float4 ph = float4(p, 1.0);
    float3 view = float3(dot(mv0, ph), dot(mv1, ph), dot(mv2, ph));
    float3 pview = float3(dot(pmv0, ph), dot(pmv1, ph), dot(pmv2, ph));
    float4 clip = project_with(view, viewp, true);
    o.cur = clip;
    o.prev = project_with(pview, viewp_prev, true);
    o.pos = jittered(depth_biased(clip, view.z));

    float2 uv = (v.uv * uvx.xy + uvx.zw) * uvs.xy;
    float2 uv1 = (has(F_ALPHA_MASK1) ? v.uv : v.uv1) * uvs.zw;
    float3 n = float3(dot(mv0.xyz, v.nrm), dot(mv1.xyz, v.nrm), dot(mv2.xyz, v.nrm));
    float3 nn = length(n) > 0.0 ? normalize(n) : float3(0, 0, -1);
    if (has(F_ENV1) && !has(F_HOST_GLOW)) {
        float2 env = float2(210.0 + 56.0 * nn.x, 100.0 - 166.0 * nn.y);
        if (has(F_ALPHA_MASK1)) uv1 = env * uvs.zw;
        else uv = env * uvs.xy;
    }
    float brightness = tint.a;
    float sh = 255.0;
    float direct = 0.0;
    if (shademode == 1u || shademode == 3u) {
        float d;
        if (shademode == 1u) d = n.x * light.x + n.y * light.y - n.z * light.z;
        else d = -dot(n, light.xyz) / max(length(n), 1e-6);
        direct = max(d, 0.0) * shadeg.x * light.w;
        sh = direct + shadeg.y + brightness;
    } else if (shademode == 2u) {
        sh = shadeg.w + brightness + shadeg.z * (1.0 - v.shade / 255.0);
    } else if (shademode == 4u) {
        sh = v.shade * shadeg.z / 255.0 + shadeg.w + brightness;
    }
    o.col = float4(tint.rgb, saturate(sh / 255.0));
    o.uv = uv;
    o.uva = uv;
    o.uv1 = uv1;
    o.vnrm = float4(nn, direct / 255.0);
    o.vpos = float4(view, (sh - direct) / 255.0);
    return o;
}
