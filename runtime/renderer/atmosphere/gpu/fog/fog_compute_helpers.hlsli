// Helpers every pass shares: luminance, the map cell of a world point, the
// froxel grid and its slices, a hash for the noise.

float luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
uint map_size() { return (uint)lf_map.y; }
// Map cell of a world point; false outside the map.
bool map_cell(float3 w, out int2 c) {
    c = int2(floor(w.xz / max(lf_map.x, 1e-3))) - int2(lf_org.xy);
    return all(c >= 0) && all(c < int(map_size()));
}
float3 cell_centre(int2 c) { return float3((float2(c) + lf_org.xy + 0.5) * lf_map.x, lf_map.w).xzy; }
uint3 froxels() { return uint3((uint)grid.x, (uint)grid.y, (uint)vol.y); }
float slice_near() { return max(vol.z, 0.5); }
float slice_step() { return (vol.w - slice_near()) / max(vol.y, 1.0); }
float2 froxel_pixel(float2 f) { return window.xy + f / max(grid.xy, 1.0) * (window.zw - window.xy); }
float hash3(uint3 p) {
    uint h = p.x * 73856093u ^ p.y * 19349663u ^ p.z * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h & 0xffffu) / 65535.0;
}
// The 64^3 noise lies in a 512 x 512 texture: slice z at tile (z % 8, z / 8).
int2 noise_texel(uint3 p) { p &= 63u; return int2(p.x + (p.z & 7u) * 64u, p.y + (p.z >> 3) * 64u); }
