// Scene shader: every stage of the native scene renderer's core.
// Depth is reversed (1 at the near plane, 0 far); colours are 0..1 unless
// a comment says 0..255.
// Each stage is a file of its own, included here in the order its
// definitions are needed.
#include "scene_resources.hlsli"
#include "scene_shared.hlsli"
#include "scene_vertex.hlsli"
#include "scene_colour.hlsli"
#include "scene_layers.hlsli"
#include "scene_fluid_layers.hlsli"
#include "scene_layer_order.hlsli"
// The features that fill the shading layers' hooks, each under its switch,
// in this order.
#if defined(QEL_CHARACTER_HOOKS)
#include "runtime/renderer/surfaces/shaders/character_shader.hlsli"
#endif
#if defined(QEL_SPAWNER_HOOKS)
#include "runtime/renderer/slime/shaders/spawner_shader.hlsli"
#endif
#if defined(QEL_SLIME_HOOKS)
#include "runtime/renderer/slime/shaders/slime_shader.hlsli"
#endif
#if defined(QEL_WEATHERING_HOOKS)
#include "runtime/renderer/surfaces/shaders/weathering_shader.hlsli"
#endif
#include "scene_pixel.hlsli"
#include "scene_gbuffer.hlsli"
#include "scene_water.hlsli"
#include "scene_post.hlsli"
#include "scene_bloom.hlsli"
#include "scene_delivery.hlsli"
#include "scene_tessellation.hlsli"
#include "scene_particles.hlsli"
