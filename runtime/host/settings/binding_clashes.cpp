// Clashes of the key and controller bindings: found for a change, settled
// for a settings file.
#include "runtime/host/settings/binding_clashes.h"

#include <algorithm>

#include "runtime/settings/gamepad_bindings.h"

namespace qel {
namespace {

// A binding of the record: its setting, whom it plays for, its input and
// that input's default.
struct Role {
    std::string setting, name;
    std::string* input;
    std::string fallback;
    bool pad = false;
    int player = -1;  // -1: a cabinet switch
};

// Every binding in the record's (and the settings file's) order: each
// player's keys, the cabinet switches' keys, then the same of the controller
// buttons.
std::vector<Role> roles_of(PcSettings& s) {
    static const char* const kCabinet[] = {"the operator test switch", "the service credit switch",
                                           "the tilt switch"};
    const PcSettings defaults;
    std::vector<Role> roles;
    for (const bool pad : {false, true}) {
        for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
            for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
                const std::string n = std::to_string(p + 1);
                roles.push_back({"p" + n + (pad ? "_pad_" : "_") + actions[a], "player " + n + "'s " + actions[a],
                                 pad ? &s.pad_bindings[p][a] : &s.key_bindings[p][a],
                                 pad ? defaults.pad_bindings[p][a] : defaults.key_bindings[p][a], pad, int(p)});
            }
        for (std::size_t i = 0; i < operator_names.size(); ++i)
            roles.push_back({std::string(pad ? "pad_" : "key_") + operator_names[i], kCabinet[i],
                             pad ? &operator_pad(s, i) : &operator_key(s, i),
                             pad ? operator_pad(defaults, i) : operator_key(defaults, i), pad, -1});
    }
    return roles;
}

// Two bindings that an input could play at once: any two keys (one
// keyboard serves everyone); two buttons of one player's controller, or a
// button of a cabinet switch (read on every controller) and any other.
bool may_clash(const Role& a, const Role& b) {
    if (a.pad != b.pad) return false;
    return !a.pad || a.player == b.player || a.player < 0 || b.player < 0;
}

// The input a text names for a binding of this kind: a scancode, a button
// or trigger; 0 for nothing (or a name no input has: that is refused where
// the bindings are compiled).
class Inputs {
public:
    explicit Inputs(const std::function<int(const std::string&)>& scancode_of) : scancode_of_(scancode_of) {}
    int code(const Role& r, const std::string& text) const {
        if (text.empty()) return 0;
        if (!r.pad) return std::max(0, scancode_of_(text));
        if (text == "left_trigger") return 1001;
        if (text == "right_trigger") return 1002;
        const int button = gamepad_button_of(text);
        return button < 0 ? 0 : button + 1;
    }
    int code(const Role& r) const { return code(r, *r.input); }

private:
    const std::function<int(const std::string&)>& scancode_of_;
};

std::string input_words(const Role& r, const std::string& input) {
    return (r.pad ? "the controller button " : "the key ") + input;
}

std::string clash_words(const std::string& input, const Role& first, const Role& second) {
    return input_words(first, input) + " plays both " + first.name + " and " + second.name +
           (first.pad ? "; one button of a controller plays one action" : "; one key plays one action of one player");
}

// "plays W now", or no input and where the player gives it one.
std::string now_words(const Role& r) {
    if (!r.input->empty()) return "plays " + *r.input + " now";
    const std::string none = r.pad ? "has no controller button now; " : "has no key now; ";
    if (r.player < 0) return none + "give it one with a " + r.setting + " line in the settings file";
    return none + "choose one in the settings menu (F1, Controls)";
}

}  // namespace

std::string binding_clash(const PcSettings& before, const PcSettings& after,
                          const std::function<int(const std::string&)>& scancode_of, std::string* setting) {
    PcSettings was = before, now = after;
    const std::vector<Role> old_roles = roles_of(was), roles = roles_of(now);
    const Inputs inputs(scancode_of);
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const int code = inputs.code(roles[i]);
        if (code == 0 || *roles[i].input == *old_roles[i].input) continue;
        for (std::size_t j = 0; j < roles.size(); ++j) {
            if (j == i || !may_clash(roles[i], roles[j]) || inputs.code(roles[j]) != code) continue;
            if (setting != nullptr) *setting = roles[i].setting;
            return clash_words(*roles[i].input, roles[j], roles[i]);
        }
    }
    return {};
}

std::vector<SettledBinding> settle_binding_clashes(PcSettings& settings,
                                                   const std::map<std::string, std::size_t>& given_lines,
                                                   const std::function<int(const std::string&)>& scancode_of) {
    const std::vector<Role> roles = roles_of(settings);
    const Inputs inputs(scancode_of);
    // The line of each binding the player chose (0: it has its default).
    std::vector<std::size_t> line(roles.size(), 0);
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const auto given = given_lines.find(roles[i].setting);
        if (given == given_lines.end()) continue;
        const Role& r = roles[i];
        const bool chosen = inputs.code(r) != inputs.code(r, r.fallback) ||
                            (inputs.code(r) == 0 && *r.input != r.fallback);
        if (chosen) line[i] = given->second;
    }
    std::vector<std::size_t> by_line;
    for (std::size_t i = 0; i < roles.size(); ++i)
        if (line[i] != 0) by_line.push_back(i);
    std::sort(by_line.begin(), by_line.end(), [&](std::size_t a, std::size_t b) { return line[a] < line[b]; });

    // Two of the player's lines: the later one wins.
    struct LeftOut {
        std::size_t role, winner, line;
        std::string input;
    };
    std::vector<LeftOut> left_out;
    std::vector<std::size_t> kept;  // from the last line up
    for (auto it = by_line.rbegin(); it != by_line.rend(); ++it) {
        const std::size_t i = *it;
        const int code = inputs.code(roles[i]);
        const auto winner = std::find_if(kept.begin(), kept.end(), [&](std::size_t j) {
            return code != 0 && may_clash(roles[i], roles[j]) && inputs.code(roles[j]) == code;
        });
        if (winner == kept.end()) kept.push_back(i);
        else left_out.push_back({i, *winner, line[i], *roles[i].input});
    }
    std::reverse(left_out.begin(), left_out.end());
    for (const LeftOut& out : left_out) {
        const Role& r = roles[out.role];
        const Role& w = roles[out.winner];
        settings.unread_lines.push_back({r.setting + "=" + out.input,
                                         input_words(r, *w.input) + " plays " + w.name + " (" + w.setting + "=" +
                                             *w.input + "); of two lines the later wins"});
        *r.input = r.fallback;
        line[out.role] = 0;
    }

    // A line of the player's against a default: the default's binding takes
    // the input the line freed, when nothing else plays it.
    struct Displaced {
        std::size_t role, by;
        std::string input;
    };
    std::vector<Displaced> displaced;
    for (const std::size_t i : by_line) {
        if (line[i] == 0) continue;
        const int code = inputs.code(roles[i]);
        if (code == 0) continue;
        for (std::size_t j = 0; j < roles.size(); ++j) {
            if (j == i || line[j] != 0 || !may_clash(roles[i], roles[j]) || inputs.code(roles[j]) != code) continue;
            const Role& d = roles[j];
            displaced.push_back({j, i, *d.input});
            const std::string freed = roles[i].fallback;
            const int freed_code = inputs.code(d, freed);
            bool free = freed_code != 0;
            for (std::size_t k = 0; free && k < roles.size(); ++k)
                free = k == j || !may_clash(d, roles[k]) || inputs.code(roles[k]) != freed_code;
            *d.input = free ? freed : std::string();
        }
    }

    std::vector<SettledBinding> settled;
    for (const LeftOut& out : left_out) {
        const Role& r = roles[out.role];
        const Role& w = roles[out.winner];
        std::string now = now_words(r);
        if (*r.input == r.fallback && !r.input->empty()) now += ", its default";
        settled.push_back({r.setting, out.input, *r.input, out.line,
                           r.setting + "=" + out.input + " is left out: line " + std::to_string(line[out.winner]) +
                               ", " + w.setting + "=" + *w.input + ", gives " + input_words(r, *w.input) + " to " +
                               w.name + ", and of two lines the later wins; " + r.name + " " + now +
                               ". Saving the settings keeps the line, commented out"});
    }
    for (const Displaced& d : displaced) {
        const Role& r = roles[d.role];
        const Role& by = roles[d.by];
        std::string words = by.setting + "=" + *by.input + " gives " + input_words(r, *by.input) + " to " + by.name +
                            "; " + r.name + ", which had it, " + now_words(r);
        if (!r.input->empty()) words += " (the " + std::string(r.pad ? "button " : "key ") + by.name + " had)";
        settled.push_back({r.setting, d.input, *r.input, 0, words});
    }
    return settled;
}

}  // namespace qel
