// The particle geometry stage: decorative copies of particles.
static const float3 kAccent[10] = {
    float3(0.56, 0.61, 0.67), float3(1.0, 0.24, 0.025), float3(1.0, 0.68, 0.18), float3(0.48, 0.18, 1.0),
    float3(0.16, 1.0, 0.20),  float3(0.08, 0.62, 1.0),  float3(0.56, 0.008, 0.018), float3(1.0, 0.91, 0.58),
    float3(0.64, 0.44, 0.27), float3(0.35, 0.90, 1.0)};
// Per element: scale along the axis, scale across it, offset from the
// centre (in triangle radii), opacity.
static const float4 kElementRule[10] = {
    float4(1.25, 0.80, 0.55, 0.20), float4(1.60, 0.55, 0.80, 0.30), float4(1.35, 0.70, 0.65, 0.34),
    float4(1.10, 1.10, 0.90, 0.26), float4(1.45, 0.60, 0.70, 0.24), float4(1.70, 0.50, 0.85, 0.22),
    float4(1.20, 0.75, 0.45, 0.42), float4(0.90, 0.90, 1.00, 0.38), float4(1.30, 0.95, 0.40, 0.12),
    float4(1.15, 0.85, 0.60, 0.28)};

float hash1(float x) { return frac(sin(x * 12.9898 + 78.233) * 43758.5453); }

// The element of a particle: the authored one (`authored` = element + 1),
// else a guess from its mean colour.
uint particle_element(float3 mean, float authored) {
    if (authored > 0.5) return min(uint(authored - 1.0 + 0.5), 9u);
    float peak = max(mean.r, max(mean.g, mean.b));
    float low = min(mean.r, min(mean.g, mean.b));
    if (peak - low < 0.30 && peak > 0.72) return 7u;
    const float over = 1.25;
    if (mean.r > mean.g * over && mean.r > mean.b * over) return mean.g > mean.b * 1.2 ? 1u : 6u;
    if (mean.g > mean.r * over && mean.g > mean.b * over) return 4u;
    if (mean.b > mean.r * over && mean.b > mean.g * over) return 5u;
    if (mean.r > mean.g * over && mean.b > mean.g * over) return 3u;
    return 0u;
}

// Copies of a particle: 2 at quality 1, 6 at quality 2, at most the
// entry's limit, shed under load by the adaptive sample scale.
uint particle_copy_count(uint limit, bool is_particle, float quality, float sample_scale) {
    if (!is_particle || quality < 0.5) return 0u;
    uint wanted = quality >= 1.5 ? 6u : 2u;
    return uint(floor(float(min(wanted, limit)) * saturate(sample_scale)));
}

float2 ndc_of(float4 clip) { return clip.xy / max(abs(clip.w), 1e-9); }

// One rotated, scaled and shifted copy of the particle triangle.
void particle_copy(VsOut v[3], uint copy, uint element, float2 centre, float2 trail, float radius,
                   inout TriangleStream<VsOut> stream) {
    float seed = particle.z * 97.0 + v[0].uv1.x * 7.137 + float(copy + 1u) * 1.6180339;
    float spin = (hash1(seed) < 0.5 ? -1.0 : 1.0) * (1.2 + 0.075 * float(element));
    float phase = hash1(seed + 1.0) * 6.2831853 + jit.z * spin;
    float spread = hash1(seed + 2.0);
    float2 radial = float2(cos(phase), sin(phase));
    float2 axis = normalize(lerp(radial, trail, 0.25 + 0.75 * particle.w) + 1e-6);
    float2 across = float2(-axis.y, axis.x);
    float4 rule = kElementRule[element];
    float2 shift = axis * rule.z * radius * (0.5 + spread);
    float opacity = rule.w;
    [unroll] for (int k = 0; k < 3; ++k) {
        VsOut o = v[k];
        float2 rel = ndc_of(v[k].pos) - centre;
        float2 moved = centre + shift + axis * dot(rel, axis) * rule.x * (0.8 + 0.4 * spread) +
                       across * dot(rel, across) * rule.y;
        float2 delta = (moved - ndc_of(v[k].pos)) * v[k].pos.w;
        o.pos.xy += delta;
        o.cur.xy += delta;
        o.prev.xy += delta;
        o.col.rgb = lerp(v[k].col.rgb, kAccent[element], 0.58);
        o.col.a = saturate(v[k].col.a * opacity * (0.68 + 0.64 * particle.y));
        o.vnrm.w = 0.0;
        stream.Append(o);
    }
    stream.RestartStrip();
}

void particle_copies(VsOut v[3], uint limit, inout TriangleStream<VsOut> stream) {
    [unroll] for (int k = 0; k < 3; ++k) stream.Append(v[k]);
    stream.RestartStrip();
    uint copies = particle_copy_count(limit, has(F_PARTICLE), finish.w, performance.x);
    if (copies == 0u) return;
    float2 centre = (ndc_of(v[0].pos) + ndc_of(v[1].pos) + ndc_of(v[2].pos)) / 3.0;
    float2 before = (ndc_of(v[0].prev) + ndc_of(v[1].prev) + ndc_of(v[2].prev)) / 3.0;
    float2 now = (ndc_of(v[0].cur) + ndc_of(v[1].cur) + ndc_of(v[2].cur)) / 3.0;
    float2 trail = length(now - before) > 1e-6 ? normalize(now - before) : float2(0, -1);
    float radius = max(length(ndc_of(v[0].pos) - centre), max(length(ndc_of(v[1].pos) - centre),
                                                                   length(ndc_of(v[2].pos) - centre)));
    uint element = particle_element((v[0].col.rgb + v[1].col.rgb + v[2].col.rgb) / 3.0, particle.x);
    for (uint c = 0u; c < copies; ++c) particle_copy(v, c, element, centre, trail, radius, stream);
}

[maxvertexcount(9)]
void GSParticle(triangle VsOut v[3], inout TriangleStream<VsOut> stream) { particle_copies(v, 2u, stream); }

[maxvertexcount(21)]
void GSParticleUltra(triangle VsOut v[3], inout TriangleStream<VsOut> stream) { particle_copies(v, 6u, stream); }
