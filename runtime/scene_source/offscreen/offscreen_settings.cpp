// The offscreen presenter's settings and picture names.
#include "runtime/scene_source/offscreen/offscreen_settings.h"

#include <cstdio>
#include <cstdlib>

namespace qel::scene_source::offscreen {

namespace {

// Splits at the last "@": the folder before it, the numbers after it.
bool split_at(const char* text, std::string& folder, std::string& numbers) {
    if (!text) return false;
    const std::string s(text);
    // The last "@" is used so that the folder may contain one: "/a@b@1:60:5" gives the folder
    // "/a@b" and the numbers "1:60:5".
    const std::size_t at = s.rfind('@');
    if (at == std::string::npos) return false;
    folder = s.substr(0, at);
    numbers = s.substr(at + 1);
    return true;
}

std::string formatted(const char* format, auto... values) {
    // snprintf cuts a longer text to 127 characters and ends it with a null, so the buffer is not
    // overrun.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

}  // namespace

Size parse_size(const char* text) {
    Size size;
    if (text) {
        unsigned w = size.width, h = size.height;
        const int n = std::sscanf(text, "%ux%u", &w, &h);
        // Each number replaces its default only if it was read: "1280x720" sets both, "1280" the
        // width alone, and empty text neither.
        if (n >= 1) size.width = w;
        if (n >= 2) size.height = h;
    }
    return size;
}

ShotPlan parse_shots(const char* text) {
    ShotPlan plan;
    std::string numbers;
    if (!split_at(text, plan.folder, numbers)) return plan;
    // Numbers missing at the end keep the plan's defaults: "5:60" sets start and end and leaves
    // interval as it was.
    std::sscanf(numbers.c_str(), "%lf:%lf:%lf", &plan.start, &plan.end, &plan.interval);
    return plan;
}

PairPlan parse_pairs(const char* text) {
    PairPlan plan;
    std::string numbers;
    if (!split_at(text, plan.folder, numbers)) return plan;
    // The count is read as a double like the others; run_scripted_shots truncates it to an int.
    std::sscanf(numbers.c_str(), "%lf:%lf:%lf:%lf", &plan.start, &plan.end, &plan.interval, &plan.count);
    return plan;
}

std::vector<ApplyStep> parse_apply_script(const char* text) {
    // Steps are parted by "|" and a step's settings by ";". For example "5:P=1;Q=2|9:P=0" gives a
    // step at 5 s with two settings and one at 9 s with one. The order is kept as written, not
    // sorted by time.
    std::vector<ApplyStep> steps;
    if (!text) return steps;
    const std::string script(text);
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = script.find('|', from);
        const std::string step = script.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        // Only the first colon divides, so a value may hold more: "5:P=a:b" sets P to "a:b". A
        // step without a colon is dropped.
        const std::size_t colon = step.find(':');
        if (colon != std::string::npos) {
            ApplyStep s;
            // Text that is not a number reads as 0, which makes the step due at once.
            s.at = std::strtod(step.substr(0, colon).c_str(), nullptr);
            s.text = step.substr(colon + 1);
            std::size_t p = 0;
            for (;;) {
                const std::size_t semi = s.text.find(';', p);
                const std::string piece = s.text.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
                const std::size_t eq = piece.find('=');
                // Pieces without "=" are skipped, such as the empty one after a trailing ";". "P="
                // is kept, with an empty value.
                if (eq != std::string::npos) s.settings.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
                if (semi == std::string::npos) break;
                p = semi + 1;
            }
            steps.push_back(std::move(s));
        }
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return steps;
}

std::string shot_name(double seconds, std::uint32_t result) {
    // Zero padding to 11 characters makes names sort by time: 12.5 s with result 0 gives
    // "/shot_0000012.500_r0.ppm".
    return formatted("/shot_%011.3f_r%u.ppm", seconds, result);
}

std::string switch_name(double seconds, std::uint32_t result, int switch_number, int index) {
    // The switch number and the place in the burst keep pictures of the same millisecond apart:
    // the third picture of switch 2 ends in "_s2_02.ppm".
    return formatted("/shot_%011.3f_r%u_s%d_%02d.ppm", seconds, result, switch_number, index);
}

std::string pair_name(double seconds, int index, char which, std::uint32_t result, std::uint32_t vbl) {
    return formatted("/pair_%08.3f_%d_%c_r%u_v%u.ppm", seconds, index, which, result, vbl);
}

int shown_state(int result) {
    if (result == 0 || result == 5) return 1;
    if (result >= 1 && result <= 4) return 0;
    // Tells the caller to disregard the result rather than take it as not shown.
    return -1;
}

}  // namespace qel::scene_source::offscreen
