#version 450
// A consumer television's composite input, first half: the picture turned
// into luma and the two chroma signals (YIQ), each limited in bandwidth
// along the line as the composite signal limits it: luma softened a
// little, chroma much more, so that colour bleeds past the edges it
// belongs to. Stored as YIQ in a float frame buffer for the decoder.

#pragma parameter luma_width "Luma blur (texels)" 0.6 0.0 3.0 0.05
#pragma parameter chroma_width "Chroma bleed (texels)" 2.5 0.0 8.0 0.1

layout(push_constant) uniform Push {
    vec4 SourceSize;
    float luma_width;
    float chroma_width;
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

const mat3 kToYiq = mat3(0.299, 0.5959, 0.2115, 0.587, -0.2746, -0.5227, 0.114, -0.3213, 0.3112);

void main() {
    float luma = 0.0, luma_total = 0.0;
    vec2 chroma = vec2(0.0);
    float chroma_total = 0.0;
    for (int i = -6; i <= 6; ++i) {
        float d = float(i);
        vec3 yiq = kToYiq * texture(Source, vTexCoord + vec2(d * params.SourceSize.z, 0.0)).rgb;
        float wl = exp(-d * d / max(2.0 * params.luma_width * params.luma_width, 1e-3));
        float wc = exp(-d * d / max(2.0 * params.chroma_width * params.chroma_width, 1e-3));
        luma += yiq.x * wl;
        luma_total += wl;
        chroma += yiq.yz * wc;
        chroma_total += wc;
    }
    FragColor = vec4(luma / luma_total, chroma / chroma_total, 1.0);
}
