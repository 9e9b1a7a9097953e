// Text form of the settings file.
#include "runtime/settings/settings_text.h"

#include <algorithm>
#include <charconv>

#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

// Gathers the file's text in memory, one '\n'-ended line per call. The typed overloads of line
// turn a value into text and pass it to the string one, so the key=value form is set in one place.
class Writer {
public:
    void comment(const std::string& text) {
        out_ += text;
        out_ += '\n';
    }
    void line(const std::string& key, const std::string& value) {
        out_ += key;
        out_ += '=';
        out_ += value;
        out_ += '\n';
    }
    void line(const std::string& key, bool value) { line(key, std::string(value ? "1" : "0")); }
    void line(const std::string& key, std::int32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, std::uint32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, float value) { line(key, settings_float_text(value)); }
    // Without this overload a const char* would convert to bool ahead of std::string, and the text
    // would be written as 1.
    void line(const std::string& key, const char* value) { line(key, std::string(value)); }
    // Moves the text out, so it has to be the last call on a writer.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The display block: the file's first lines, before the enhancement
// heading.
constexpr int kDisplayBlockLines = 21;

// The descriptors of the main block (per_player false) or of a player's
// block, in their line order.
std::vector<const SettingInfo*> file_lines(bool per_player) {
    std::vector<const SettingInfo*> out;
    // A file_line of 0 or less keeps a descriptor out of the file order. The result points at the
    // descriptors themselves, so their table must stay in place as long as the cached orders are
    // used.
    for (const SettingInfo& setting : setting_descriptors())
        if (setting.file_line > 0 && setting.per_player() == per_player) out.push_back(&setting);
    // std::sort does not keep equal elements in order, so two settings of one block need different
    // line numbers for a fixed file order.
    std::sort(out.begin(), out.end(),
              [](const SettingInfo* a, const SettingInfo* b) { return a->file_line < b->file_line; });
    return out;
}

}  // namespace

std::string settings_float_text(float value) {
    // The shortest text that reads back as the same float: 0.7f is "0.7",
    // not the "0.699999988" of nine significant digits.
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // std::to_chars writes no terminating zero; r.ptr marks the end of the text.
    return std::string(buf, r.ptr);
}

const std::vector<const SettingInfo*>& settings_file_order() {
    static const std::vector<const SettingInfo*> order = file_lines(false);
    return order;
}

const std::vector<const SettingInfo*>& settings_player_order() {
    static const std::vector<const SettingInfo*> order = file_lines(true);
    return order;
}

std::string settings_text(const PcSettings& s) {
    Writer w;
    const std::vector<const SettingInfo*>& order = settings_file_order();
    w.comment("# PC presentation/input options. These never modify the arcade logic clock.");
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The heading goes in just before the setting whose file_line is 22, whatever its index in
        // the order. It depends on a main block setting holding that line number.
        if (order[i]->file_line == kDisplayBlockLines + 1)
            w.comment("# Enhancement options. docs/pc_settings_menu.md lists which of them the port acts on today.");
        w.line(order[i]->key, setting_file_text(s, *order[i]));
    }
    for (const CrtParam& p : s.crt_params) w.line("crt_param." + p.name, p.value);
    w.comment("# Cabinet switches (keyboard key, and a button on any controller)");
    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        w.line(std::string("key_") + operator_names[i], operator_key(s, i));
        w.line(std::string("pad_") + operator_names[i], operator_pad(s, i));
    }
    // Player indexes start at 0 but the file counts from 1, so index 0 writes "p1_".
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p) {
        const std::string prefix = "p" + std::to_string(p + 1) + "_";
        // Per-player descriptors carry player one's key. Skipping its first three characters and
        // adding the current prefix turns "p1_axis_deadzone" into "p2_axis_deadzone" for the
        // second player.
        for (const SettingInfo* setting : settings_player_order())
            w.line(prefix + (setting->key + 3), setting_file_text(s, *setting, p));
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            w.line(prefix + actions[a], s.key_bindings[p][a]);
            w.line(prefix + "pad_" + actions[a], s.pad_bindings[p][a]);
        }
    }
    // Written as plain key=value lines, not comments, so a build that knows the key can read them
    // again.
    if (!s.unknown_lines.empty()) {
        w.comment("# Lines this build does not use, kept for the build that wrote them");
        for (const KeptLine& kept : s.unknown_lines) w.line(kept.key, kept.value);
    }
    if (!s.unread_lines.empty()) {
        w.comment(kUnreadHeading);
        for (const UnreadLine& kept : s.unread_lines) {
            // The reason comes before its line, and an empty one leaves no comment. Both texts
            // must be free of line ends, which validate() checks: anything after a '\n' would land
            // in the file outside the comment.
            if (!kept.reason.empty()) w.comment(kUnreadReasonPrefix + kept.reason);
            w.comment(kUnreadLinePrefix + kept.text);
        }
    }
    return w.take();
}

}  // namespace qel
