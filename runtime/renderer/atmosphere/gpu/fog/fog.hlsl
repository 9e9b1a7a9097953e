// The screen-space fog (VSFogFull, PSFogApply; FOG_DUAL puts the coloured
// transmittance in a second output) and the contact shadows (PSContactSS).
#include "fog_common.hlsli"
// The living fog over the lit scene: the in-scattered light, and the part
// of the scene that shows through, per channel (fog_out).
FogOut PSFogApply(FullOut i) {
    float2 pixel = i.pos.xy;
    float z = min(view_depth(int2(pixel)), vol.w);
    float near_z = max(vol.z, 0.5);
    if (z <= near_z) return fog_out(float3(0, 0, 0), float3(1, 1, 1));
    const uint steps = 24;
    float dz = (z - near_z) / steps;
    float3 trans = 1.0;
    float3 light = 0.0;
    float3 mist = lf_amb.rgb * 0.6;
    for (uint s = 0; s < steps; ++s) {
        float t = near_z + (s + 0.5) * dz;
        float3 w = to_world(view_point(pixel, t));
        float3 tint;
        float tinted;
        float sigma = 0.08 * density(w, tint, tinted);
        float3 body = lerp(mist, mist * tint, tinted);
        float3 colour = body;
        float3 f = w - lf_flash[0].xyz;
        colour += lf_flash[1].rgb * lf_flash[1].w * exp(-dot(f, f) / (lf_flash[0].w * lf_flash[0].w));
        float3 absorbed = 1.0 - exp(-sigma * dz * fog_extinction(body));
        light += trans * absorbed * colour;
        trans *= 1.0 - absorbed;
    }
    return fog_out(light, trans);
}

// Screen-space contact shadows: a short march from each pixel towards the
// key light; a depth in front of the ray within the thickness darkens it.
float4 PSContactSS(FullOut i) : SV_Target0 {
    float2 pixel = i.pos.xy;
    float z = view_depth(int2(pixel));
    if (z >= vol.w * 0.999 || contact.x <= 0.0) return float4(0, 0, 0, 0);
    float3 p = view_point(pixel, z);
    const uint steps = 12;
    float3 stride = light_dir.xyz * (contact.y / steps);
    float thickness = contact.z;
    float hidden = 0.0;
    for (uint s = 1; s <= steps; ++s) {
        float3 q = p + stride * s;
        if (q.z <= 0.1) break;
        float2 at = pixel_of(q);
        if (any(at < window.xy) || any(at >= window.zw)) break;
        float scene = view_depth(int2(at));
        float gap = q.z - scene;
        if (gap > 0.02 * q.z && gap < thickness) {
            hidden = 1.0 - (s - 1.0) / steps;
            break;
        }
    }
    float strength = contact.x >= 2.0 ? cstr.x : cstr.y;
    return float4(0, 0, 0, hidden * strength);
}
