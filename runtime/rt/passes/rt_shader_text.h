// The HLSL text of the ray-traced lighting's passes (one text, entry points
// and variants chosen by macros). Passes that trace rays declare the
// acceleration structure and ray queries only under RT_RAY_QUERY, so the
// other passes compile with front ends that lack them.
#pragma once

#include <string_view>

namespace qel::rt {

std::string_view rt_shader_text();

}  // namespace qel::rt
