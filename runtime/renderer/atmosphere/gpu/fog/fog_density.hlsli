// The fog's own constants (FogFrame, mirrored member for member) and its
// density at a world point, in the part of HLSL that GLSL reads too once
// fog_glsl_names.glsli has named its types: the screen-space passes and the
// traced injection share them. FOG_CONSTANTS(name, register) opens a
// constant block in either language.
#pragma once
FOG_CONSTANTS(FogFrame, b1) {
    float4 lf, lf_map, lf_org, lf_floor, lf_ground, lf_air, lf_amb, lf_tint, lf_cap, lf_scale, lf_off_air, lf_off_gnd,
        lf_off_ev, lf_noise, lf_mist, lf_wind, lf_dbg, lf_counts, lf_scene, lf_art, lf_mist2, lf_glow, lf_day,
        lf_cloud, lf_cloud2, lf_cloud3, lf_swamp, lf_gothic;
    float4 lf_flash[2];
    float4 lf_smoke[16];
    float4 lf_sty[16];
    float4 lf_stk[16];
    float4 lf_tsrc[16];
    uint4 lf_u0, lf_u1, lf_u2, lf_u3;
    float4 lf_actor[32];
    float4 lf_blast[16];
    float4 lf_src[32];
    uint4 lf_bn[256];
    float4 lf_wbox[8];
    float4 lf_wtop[2];
    float4 lf_wn;
    float4 lf_body;
};

// Fog density and tint at a world point: the ground and air layers over the
// floor, each source's ground, air and plume weights, the clear spheres,
// the actors and the blasts.
float density(float3 w, out float3 tint, out float tinted) {
    float3 tint_sum = float3(0.0, 0.0, 0.0);
    float tint_weight = 0.0;
    float above = max(0.0, w.y - lf_floor.x);
    float d = lf_ground.x * exp(-above / lf_ground.y) + 0.02 * lf_air.x * exp(-above / max(1.0, lf_air.y));
    float clear = 1.0;
    uint count = uint(lf_counts.z);
    for (uint i = 0; i < count; ++i) {
        float4 s = lf_src[2 * i], k = lf_src[2 * i + 1];
        float r = max(s.w, 0.1);
        float2 h = w.xz - s.xz;
        float fall = exp(-dot(h, h) / (r * r));
        if (k.x < 0.0) {
            clear *= 1.0 + k.x * 3.0 * fall * exp(-abs(w.y - s.y) / 2.0);
            continue;
        }
        float ground = k.x * fall * exp(-max(0.0, w.y - s.y) / lf_ground.y);
        float3 q = w - s.xyz;
        float air = k.y * 0.25 * exp(-dot(q, q) / (4.0 * r * r));
        float4 b = lf_smoke[i];
        float plume = 0.0;
        if (b.w > 0.0) {
            float3 c = w - b.xyz;
            plume = abs(k.z) * 0.5 * saturate(1.0 - dot(c, c) / b.w);
        }
        float add = ground + air + plume;
        d += add;
        tint_sum += lf_tsrc[i].rgb * lf_tsrc[i].w * add;
        tint_weight += lf_tsrc[i].w * add;
    }
    // The sources' tint colour and how much of the fog it colours.
    tint = tint_weight > 1e-5 ? tint_sum / tint_weight : float3(1, 1, 1);
    tinted = saturate(tint_weight / max(d, 1e-4));
    // Actors push the fog aside around them; a blast clears a growing ring.
    uint actors = uint(lf_counts.x);
    for (uint a = 0; a < actors; ++a) {
        float4 ap = lf_actor[2 * a];
        float3 q = w - ap.xyz;
        clear *= 1.0 - saturate(lf_actor[2 * a + 1].w) * exp(-dot(q, q) / max(ap.w * ap.w, 0.01));
    }
    uint blasts = uint(lf_counts.y);
    for (uint b = 0; b < blasts; ++b) {
        float4 bp = lf_blast[2 * b];
        float2 bs = lf_blast[2 * b + 1].xy;
        float reach = max(bp.w * (0.25 + 0.75 * bs.y), 0.1);
        clear *= 1.0 - saturate(bs.x) * saturate(1.0 - length(w - bp.xyz) / reach);
    }
    return max(d * saturate(clear), 0.0) * saturate(lf_wind.z);
}
