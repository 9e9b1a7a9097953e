// Test helper: the effects' reader of variables over a map the reader keeps.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {

inline EnvReader env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace qel::effects
