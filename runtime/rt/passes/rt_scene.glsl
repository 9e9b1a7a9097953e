// What the traced passes share: the scene they trace (the top-level
// structure at t0 and the records of its geometries at t1), the heap's
// textures by slot, and the two queries they make of the scene. Included by
// rt_traced.glsl and rt_volume_traced.glsl, after their constants.

struct GeoRecord {
    uint vbase, ibase, tex, lm;
    vec2 uvs, lms;
    vec4 uvx, c0, tint, material;
};
layout(BINDING_t0) uniform accelerationStructureEXT scene;
layout(BINDING_t1, std430) readonly buffer Geos { GeoRecord geos[]; };

// The heap by slot, one view of it per element type.
layout(BINDING_t16) uniform texture2D heap_tex[];
layout(BINDING_u16) uniform image2D heap_rw4[];

const float kPi = 3.14159265;

// The record of a query's candidate (false) or committed (true) hit.
#define RECORD_OF(q, committed) \
    geos[rayQueryGetIntersectionInstanceCustomIndexEXT(q, committed) + \
         rayQueryGetIntersectionGeometryIndexEXT(q, committed)]

// The nearest hit's distance and record, or -1.
float nearest_hit(vec3 o, vec3 d, float tmin, float t, out GeoRecord hit) {
    rayQueryEXT q;
    rayQueryInitializeEXT(q, scene, gl_RayFlagsNoneEXT, 0xFF, o, tmin, d, t);
    while (rayQueryProceedEXT(q)) rayQueryConfirmIntersectionEXT(q);
    hit = GeoRecord(0u, 0u, 0u, 0u, vec2(0), vec2(0), vec4(0), vec4(0), vec4(0), vec4(0));
    if (rayQueryGetIntersectionTypeEXT(q, true) != gl_RayQueryCommittedIntersectionTriangleEXT) return -1;
    hit = RECORD_OF(q, true);
    return rayQueryGetIntersectionTEXT(q, true);
}

// True when nothing opaque of the instances in `mask` lies between o + d tmin
// and o + d t; translucent batches (tint w above 0) let the ray pass.
bool opaque_free(vec3 o, vec3 d, float tmin, float t, uint mask) {
    rayQueryEXT q;
    rayQueryInitializeEXT(q, scene, gl_RayFlagsTerminateOnFirstHitEXT, mask, o, tmin, d, t);
    while (rayQueryProceedEXT(q))
        if (RECORD_OF(q, false).tint.w <= 0) rayQueryConfirmIntersectionEXT(q);
    return rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionNoneEXT;
}
