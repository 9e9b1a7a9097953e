// The lit scene colour the scene-tile and brightness passes read; FOG_MS
// when the scene is multisampled (its first sample is read).
#if FOG_MS
Texture2DMS<float4> scene_colour : register(t1);
float4 colour_at(int2 p) { return scene_colour.Load(p, 0); }
#else
Texture2D<float4> scene_colour : register(t1);
float4 colour_at(int2 p) { return scene_colour.Load(int3(p, 0)); }
#endif
