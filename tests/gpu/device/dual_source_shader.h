// A pixel shader for the dual-source blending tests of both back ends: two
// colour outputs, the first added to the target, the second (the second
// blend source when compiled with CompileRequest::second_source) multiplying
// it.
#pragma once

namespace qel::gpu {

inline constexpr const char* kDualSourceShader = R"(
struct Out {
    float4 add : SV_Target0;
    float4 mul : SV_Target1;
};
Out ps_dual(float4 pos : SV_Position) {
    Out o;
    o.add = float4(0.25, 0.0, 0.5, 0.0);
    o.mul = float4(0.5, 1.0, 0.25, 1.0);
    return o;
}
)";

}  // namespace qel::gpu
