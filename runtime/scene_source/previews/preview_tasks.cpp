// Writing and reading the preview task file.
#include "runtime/scene_source/previews/preview_tasks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qel::gpu::preview_capture {
namespace {

// Cuts at every `c`, keeping empty pieces.
std::vector<std::string> split(const std::string& text, char c) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(c, start);
        // Text with no `c` in it gives one piece, so the result is never empty and parse_tasks can
        // read fields[0] unchecked. "a//b" cut at '/' gives "a", "" and "b".
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The stream's default precision keeps six significant digits: 900.0 is written as "900",
// 0.12345678 as "0.123457".
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string g_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool fail(std::string* error, std::size_t line, const std::string& message) {
    if (error) *error = "line " + std::to_string(line) + ": " + message;
    return false;
}

// Reads the leading digits and reports no error: text that starts with none gives 0.
std::uint32_t read_unsigned(const std::string& v) {
    return static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
}

}  // namespace

bool is_inside_output_folder(const std::string& path) {
    // A backslash separates folders on Windows, and a NUL would end the path early in a C call, so
    // both are refused anywhere in the text.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return false;
    // Because split keeps empty pieces, "a//b" and "a/" fail here as well as "a/../b";
    // "shots/a.png" passes. Only the text is judged, so the file need not exist.
    for (const std::string& part : split(path, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

// The bytes go in and out as UTF-8, whatever the platform's narrow encoding. "out/job/tasks.txt"
// gives "out/job", or "out" with output_parent; a bare file name gives an empty folder.
std::string output_folder_of(const std::string& task_file, const Tasks& tasks) {
    std::filesystem::path folder = std::filesystem::path(std::u8string(task_file.begin(), task_file.end())).parent_path();
    if (tasks.output_parent) folder = folder.parent_path();
    const std::u8string text = folder.u8string();
    return std::string(text.begin(), text.end());
}

// Nothing is escaped: a name must hold no '=' or ';', and a value no ';', for parse_variables to
// give the same pairs back.
std::string format_variables(const Variables& variables) {
    if (variables.empty()) return "-";
    std::string out;
    for (const auto& [name, value] : variables) {
        if (!out.empty()) out += ';';
        out += name + "=" + value;
    }
    return out;
}

Variables parse_variables(const std::string& text) {
    Variables out;
    if (text.empty() || text == "-") return out;
    for (const std::string& piece : split(text, ';')) {
        // The first '=' ends the name, so "a=b=c" is the name "a" with the value "b=c".
        const std::size_t eq = piece.find('=');
        // A piece without a name is passed over, which also lets a trailing ';' through. Repeated
        // names are all kept, in order.
        if (eq == std::string::npos || eq == 0) continue;
        out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    }
    return out;
}

std::string format_tasks(const Tasks& t) {
    std::string out = std::string(kTaskHeader) + "\n";
    out += "scene\t" + t.scene + "\n";
    out += "play_fields\t" + std::to_string(t.play_fields) + "\n";
    out += "timeout\t" + number(t.timeout) + "\n";
    out += "crop\t" + number(t.crop_x) + " " + number(t.crop_y) + " " + number(t.crop_width) + "\n";
    out += "cancel\t" + t.cancel_path + "\n";
    out += "progress\t" + t.progress_path + "\n";
    if (t.output_parent) out += "output\tparent\n";
    for (const Shot& s : t.shots) {
        out += "shot\t" + s.file + "\t" + format_variables(s.variables);
        std::string flags;
        if (s.rt) flags = "rt";
        // Width 0 means the job's crop, so no flag is written. A ray-traced shot cropped at 0.25,
        // 0 with width 0.5 gets "rt,crop=0.25:0:0.5".
        if (s.crop_width > 0.0) {
            if (!flags.empty()) flags += ',';
            flags += "crop=" + g_text(s.crop_x) + ":" + g_text(s.crop_y) + ":" + g_text(s.crop_width);
        }
        if (!flags.empty()) out += "\t" + flags;
        out += "\n";
    }
    return out;
}

// Keys and shots may come in any order after the header, and a repeated key replaces the earlier
// value. After a failure `tasks` holds what was read up to the bad line.
bool parse_tasks(const std::string& text, Tasks& tasks, std::string* error) {
    tasks = Tasks{};
    // Checked before the split, so an oversized text is never copied into lines.
    if (text.size() > kMaxTaskFileBytes)
        return fail(error, 0, "task file larger than " + std::to_string(kMaxTaskFileBytes) + " bytes");
    std::vector<std::string> lines = split(text, '\n');
    // A final LF ends the last line rather than starting an empty one.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    bool header = false;
    std::size_t number_of_line = 0;
    for (std::string& line : lines) {
        // Blank and comment lines count too, so the number in an error matches the one an editor
        // shows.
        ++number_of_line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (!header) {
            if (line != kTaskHeader) return fail(error, number_of_line, "not a preview task file");
            header = true;
            continue;
        }
        const std::vector<std::string> fields = split(line, '\t');
        if (fields[0] == "shot") {
            if ((fields.size() != 3 && fields.size() != 4) || fields[1].empty())
                return fail(error, number_of_line, "shot needs FILE, VARIABLES [FLAGS]");
            if (!is_inside_output_folder(fields[1]))
                return fail(error, number_of_line, "path outside the output folder " + fields[1]);
            // Tested before the shot is added: shot 1024 is taken, the next one fails.
            if (tasks.shots.size() >= kMaxShots)
                return fail(error, number_of_line, "more than " + std::to_string(kMaxShots) + " shots");
            Shot shot;
            shot.file = fields[1];
            shot.variables = parse_variables(fields[2]);
            if (shot.variables.size() > kMaxVariablesPerShot)
                return fail(error, number_of_line,
                            "more than " + std::to_string(kMaxVariablesPerShot) + " variables in a shot");
            if (fields.size() == 4) {
                for (const std::string& flag : split(fields[3], ',')) {
                    if (flag == "rt") {
                        shot.rt = true;
                    } else if (flag.rfind("crop=", 0) == 0) {
                        double x = 0, y = 0, w = 0;
                        // Written as !(w > 0.0) so that NaN fails too. Zero has to be refused
                        // because a stored width of 0 would select the job's crop.
                        if (std::sscanf(flag.c_str() + 5, "%lf:%lf:%lf", &x, &y, &w) != 3 || !(w > 0.0) || w > 1.0)
                            return fail(error, number_of_line, "bad crop " + flag);
                        shot.crop_x = x;
                        shot.crop_y = y;
                        shot.crop_width = w;
                    } else {
                        return fail(error, number_of_line, "unknown flag " + flag);
                    }
                }
            }
            tasks.shots.push_back(std::move(shot));
            continue;
        }
        if (fields.size() != 2) return fail(error, number_of_line, "expected KEY<tab>VALUE");
        const std::string& key = fields[0];
        const std::string& value = fields[1];
        if (key == "scene") {
            tasks.scene = value;
        } else if (key == "play_fields") {
            tasks.play_fields = read_unsigned(value);
        } else if (key == "timeout") {
            tasks.timeout = std::strtod(value.c_str(), nullptr);
        } else if (key == "crop") {
            double x = 0, y = 0, w = 0;
            if (std::sscanf(value.c_str(), "%lf %lf %lf", &x, &y, &w) != 3)
                return fail(error, number_of_line, "crop needs X Y WIDTH");
            tasks.crop_x = x;
            tasks.crop_y = y;
            tasks.crop_width = w;
        } else if (key == "output") {
            if (value != "parent") return fail(error, number_of_line, "output must be parent");
            tasks.output_parent = true;
        } else if (key == "cancel" || key == "progress") {
            // format_tasks writes an unset path as the key, a tab and nothing more; that still
            // splits into two fields and means no such file.
            if (!value.empty() && !is_inside_output_folder(value))
                return fail(error, number_of_line, "path outside the output folder " + value);
            (key == "cancel" ? tasks.cancel_path : tasks.progress_path) = value;
        } else {
            return fail(error, number_of_line, "unknown key " + key);
        }
    }
    // Reached without a header only when every line was blank or a comment, or there were none.
    if (!header) return fail(error, number_of_line, "empty file");
    return true;
}

}  // namespace qel::gpu::preview_capture
