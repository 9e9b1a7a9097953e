#version 450
// The picture turned into light (the tube's gamma undone), for the passes
// that blur and weigh it. Stored in a float frame buffer.

#pragma parameter crt_gamma_in "Source gamma" 2.4 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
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
    FragColor = vec4(crt_to_light(texture(Source, vTexCoord).rgb, params.crt_gamma_in), 1.0);
}
