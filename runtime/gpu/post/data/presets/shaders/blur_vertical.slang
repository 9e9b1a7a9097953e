#version 450
// One half of the glow's blur: a Gaussian of nine taps down the picture,
// `glow_width` source texels wide. The two halves together spread the
// light that halation and bloom add back around bright parts.

#pragma parameter glow_width "Glow width (texels)" 2.0 0.5 6.0 0.25

layout(push_constant) uniform Push {
    vec4 SourceSize;
    float glow_width;
} params;

layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;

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
    vec2 step = vec2(0.0, params.SourceSize.w) * params.glow_width * 0.5;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        sum += texture(Source, vTexCoord + step * float(i)).rgb * w;
        total += w;
    }
    FragColor = vec4(sum / total, 1.0);
}
