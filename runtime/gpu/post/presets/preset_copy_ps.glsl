#version 450
// The copy that scales a texture over a target with a bilinear filter.
layout(BINDING_t0) uniform texture2D picture;
layout(BINDING_s0) uniform sampler bilinear;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler2D(picture, bilinear), uv); }
