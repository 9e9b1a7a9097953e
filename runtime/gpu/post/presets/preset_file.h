// A shader preset file (.slangp) read into its passes, look-up textures and
// parameter values. Keys are read as "key = value" lines (quotes around a
// value are dropped; "#" and "//" start comments to the end of the line,
// "/* ... */" comments may span lines), a "#reference" line reads another
// preset first whose keys this one overrides, and paths are taken from the
// folder of the file that names them. What the file asks for that this
// program's preset runtime cannot do is refused with the file and line that
// asks for it. One preset, with what it references and its shaders with
// what they include, reads a bounded total of text and of files, and names
// at most 64 passes and 64 look-up textures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::post::presets {

// A preset or shader that cannot be read or run; what() names the file and
// line ("/x/crt.slangp line 7: ...").
class PresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one preset may still read: every file it, its references, its
// shaders and their includes read counts, as often as it is read.
struct ReadBudget {
    static constexpr std::uint64_t kTextLimit = 16u << 20;
    static constexpr std::uint32_t kFileLimit = 1024;
    std::uint64_t bytes = kTextLimit;
    std::uint32_t files = kFileLimit;
};

// Reads the text of `path` within the budget and takes it from it; throws
// PresetError starting with `where` ("FILE line N: cannot read ...", "...:
// the preset reads more than 1024 files"); an empty `where` is the preset
// itself ("cannot read the preset FILE").
std::string read_budgeted_text(const std::filesystem::path& path, std::uint64_t file_limit, ReadBudget& budget,
                               const std::string& where);

// A number as the presets' authors write it: blanks around it, a sign
// ("+", "-") and a leading dot (".5") are its own; read as far as it is a
// number ("0.0.001" is 0.0, "1.01.0" 1.01, "1.0'" 1.0), `whole` false when
// other text follows it; none when the text does not start with one.
// Infinities and NaN are read as such (the callers refuse them).
struct LeadingNumber {
    float value = 0;
    bool whole = true;
};
std::optional<LeadingNumber> leading_number(const std::string& text);

// Where a value was written.
struct Origin {
    std::filesystem::path file;
    int line = 0;
    std::string where() const;  // "FILE line N"
};

enum class ScaleType : std::uint8_t { unset, source, viewport, absolute };

struct ScaleAxis {
    ScaleType type = ScaleType::unset;
    float scale = 1.0f;
};

enum class Wrap : std::uint8_t { clamp_to_border, clamp_to_edge, repeat, mirrored_repeat };

struct PresetPass {
    std::filesystem::path shader;
    Origin origin;  // the shaderN line
    std::string alias;
    bool filter_linear = false;
    Wrap wrap = Wrap::clamp_to_border;
    ScaleAxis x, y;
    bool float_framebuffer = false;
    bool srgb_framebuffer = false;
    bool mipmap_input = false;
    std::uint32_t frame_count_mod = 0;  // 0: FrameCount is not wrapped
    bool feedback = false;              // feedback_pass names it: its output is kept for the next frame
};

struct PresetTexture {
    std::string name;
    std::filesystem::path path;
    Origin origin;
    bool linear = false;
    Wrap wrap = Wrap::clamp_to_border;
    bool mipmap = false;
};

struct PresetValue {
    std::string text;
    Origin origin;
};

struct PresetFile {
    std::filesystem::path path;
    std::vector<PresetPass> passes;
    std::vector<PresetTexture> textures;
    // Every key with its last value, for the parameter values and for the
    // keys no pass or texture used.
    std::map<std::string, PresetValue> values;
};

// Reads the preset at `path`; throws PresetError.
PresetFile read_preset_file(const std::filesystem::path& path, ReadBudget& budget);
PresetFile read_preset_file(const std::filesystem::path& path);

// The keys of `file` that are neither a pass's, a texture's nor one of
// `parameters` (the names the shaders declare): values for parameters no
// shader of the preset declares, which are taken and ignored.
std::vector<std::string> ignored_keys(const PresetFile& file, const std::vector<std::string>& parameters);

}  // namespace qel::post::presets
