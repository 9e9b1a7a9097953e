// The switches of the packs and where the packs are: the program's folder,
// the world and HUD pack folders and their CURRENT version.
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/scene/texture_packs/pack_files.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/pack_report.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/scene/texture_packs/texture_pack_switches.h"

namespace qel::textures {
namespace fs = std::filesystem;
namespace {

std::mutex& folder_mutex() {
    // process-wide: where the process finds its texture packs
    static std::mutex m;
    return m;
}

fs::path& folder_override() {
    // process-wide: where the process finds its texture packs
    static fs::path p;
    return p;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The version folder named by CURRENT's first line, empty when none.
fs::path current_version(const fs::path& base) {
    std::vector<std::uint8_t> bytes;
    const fs::path current = base / "CURRENT";
    if (read_pack_file(base, current, kMaxCurrentBytes, bytes, true) != PackRead::ok) return {};
    std::string line(bytes.begin(), bytes.end());
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
    if (line.empty()) return {};
    if (line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") != std::string::npos) {
        report_refusal(current, "first line is not a folder name of a-z, 0-9, \"-\", \"_\" and \".\"");
        return {};
    }
    if (line == "." || line == "..") {
        report_refusal(current, "first line \"" + line + "\" is not a version folder");
        return {};
    }
    const fs::path version = base / line;
    if (!regular_file(version / "index.txt")) return {};
    if (!lies_inside(base, version)) {
        report_refusal(version, "lies outside the pack folder " + base.string());
        return {};
    }
    return version;
}

}  // namespace

std::atomic<bool> enabled{true};
std::atomic<bool> hud_enabled{true};
std::atomic<std::uint64_t> revision{1};
// process-wide: counts of the replacements every reader of the process took, for the report
std::atomic<std::uint64_t> hits{0};
std::atomic<std::uint64_t> hud_hits{0};

void set_switches_of(const RendererRecord& record) {
    set_enabled(false, switch_on(record.hd_textures.value, true));
    set_enabled(true, switch_on(record.hd_hud.value, true));
}

bool set_enabled(bool hud, bool on) {
    const bool was = (hud ? hud_enabled : enabled).exchange(on);
    if (was == on) return false;
    revision.fetch_add(1);
    return true;
}

void set_program_folder(fs::path folder) {
    std::lock_guard lock(folder_mutex());
    folder_override() = std::move(folder);
}

fs::path program_folder() {
    {
        std::lock_guard lock(folder_mutex());
        if (!folder_override().empty()) return folder_override();
    }
    static const fs::path own = own_program_folder();
    return own;
}

fs::path pack_path(bool hud) {
    const TexturePackSwitches switches = read_texture_pack_switches();
    const std::string& named = hud ? switches.hud_dir : switches.world_dir;
    const fs::path base = !named.empty() ? fs::path(named) : program_folder() / (hud ? "hd_hud" : "hd_textures");
    if (regular_file(base / "index.txt")) return base;
    return current_version(base);
}

}  // namespace qel::textures
