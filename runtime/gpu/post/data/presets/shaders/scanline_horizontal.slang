#version 450
// The first half of the scanline-and-mask look: each source row resampled
// across to the screen's width with a kernel whose edges `sharpness`
// steepens (a sharp yet unjagged picture), turned into light. The second
// half draws it as scanlines through the mask.

#pragma parameter sharpness "Horizontal sharpness" 2.0 1.0 5.0 0.1
#pragma parameter crt_gamma_in "Source gamma" 2.4 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
    float sharpness;
    float crt_gamma_in;
} params;

layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;

#include "crt_common.inc"

#pragma stage vertex
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 TexCoord;
layout(location = 0) out vec2 vTexCoord;
void main() {
    gl_Position = global.MVP * Position;
    vTexCoord = TexCoord;
}

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    float x = vTexCoord.x * params.SourceSize.x - 0.5;
    float left = floor(x);
    float t = x - left;
    // The blend between the two texels, steepened around its middle.
    float s = clamp((t - 0.5) * params.sharpness + 0.5, 0.0, 1.0);
    s = s * s * (3.0 - 2.0 * s);
    vec2 a = vec2((left + 0.5) * params.SourceSize.z, vTexCoord.y);
    vec2 b = vec2((left + 1.5) * params.SourceSize.z, vTexCoord.y);
    vec3 c = mix(texture(Source, a).rgb, texture(Source, b).rgb, s);
    FragColor = vec4(crt_to_light(c, params.crt_gamma_in), 1.0);
}
