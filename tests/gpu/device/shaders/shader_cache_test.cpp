// Shader compile-and-cache: the private cache folder, checked cache files,
// replacement of bad files, and HLSL compiled to SPIR-V with each register
// at the set and binding of the root signature's layout.
#include "runtime/gpu/device/shaders/shader_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/shaders/spirv_reader.h"

namespace qel::gpu {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with everything in it when the test ends, so
// tests never see each other's cache files.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern
        // has to be a writable string, and path_ is taken only after the call has filled in the
        // real name.
        std::string pattern = ::testing::TempDir() + "qel_shader_cache_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // Both calls take an error code because an exception leaving a destructor would end the
        // test program. Owner rights are added back first: a folder its owner cannot write or
        // enter could not be emptied by remove_all.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Returns the permission bits of the path itself. lstat does not follow a link, and the mask drops
// the file type bits, so a private folder reads as exactly 0700. If lstat fails, the zeroed struct
// gives 0, which matches none of the modes expected here.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, not an
// error.
std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content, so a shorter damaged version leaves no tail of the earlier bytes
// behind.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(GpuShaderCache, HashesWithFnv1a) {
    // The published FNV-1a 64 vectors, from the standard offset basis.
    EXPECT_EQ(fnv1a64(0xcbf29ce484222325ull, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64(0xcbf29ce484222325ull, "foobar", 6), 0x85944171f73967e8ull);
    // Hashing no bytes hands back the seed unchanged, which lets a hash be continued from an
    // earlier result.
    EXPECT_EQ(fnv1a64(kShaderKeySeed, "", 0), kShaderKeySeed);
}

TEST(GpuShaderCache, FolderComesFromAbsoluteCacheOrHomePaths) {
    // The first environment value is the cache home and the second the home folder. A relative
    // cache home counts as unset and falls through to the home folder; a relative home is refused
    // as well, which leaves no folder at all.
    struct Case {
        ShaderCacheEnvironment env;
        std::string folder;
    } cases[] = {
        {{"/x/cache", "/home/u"}, "/x/cache/TolvaneAK/shaders"},
        {{"relative/cache", "/home/u"}, "/home/u/.cache/TolvaneAK/shaders"},
        {{"", "/home/u"}, "/home/u/.cache/TolvaneAK/shaders"},
        {{"", "home"}, ""},
        {{"", ""}, ""},
    };
    for (const Case& c : cases) {
        const auto folder = shader_cache_folder(c.env);
        // The result is optional, so a missing folder is turned into an empty string to compare
        // with the table's empty entries.
        EXPECT_EQ(folder ? folder->string() : "", c.folder) << c.env.xdg_cache_home << " " << c.env.home;
    }
}

// A part's compiled shaders go under the data folder, else under the user's
// own cache folder, and never into a folder every user shares: they fell back
// to the temporary folder, where another user's files could wait for them.
TEST(GpuShaderCache, APartsFolderIsTheDataFoldersOrTheUsersNeverAShared) {
    // A data root wins even when both environment paths are usable, and it gets only cache and the
    // part's name below it. Without one, the part's name is appended to the user's shader folder.
    // With only relative or empty paths the result is an empty path, not a fallback folder.
    struct Case {
        std::string data_root;
        ShaderCacheEnvironment env;
        std::string folder;
    } cases[] = {
        {"/data", {"/x/cache", "/home/u"}, "/data/cache/post"},
        {"", {"/x/cache", "/home/u"}, "/x/cache/TolvaneAK/shaders/post"},
        {"", {"", "/home/u"}, "/home/u/.cache/TolvaneAK/shaders/post"},
        {"", {"cache", "home"}, ""},
        {"", {"", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data_cache_folder(c.data_root, "post", c.env).string(), c.folder)
            << c.data_root << " " << c.env.xdg_cache_home << " " << c.env.home;
    EXPECT_FALSE(prepare_private_folder({})) << "no folder caches nothing";
}

TEST(GpuShaderCache, FolderIsMadePrivate) {
    TempFolder temp;
    // None of the three levels exists yet, so the call has to create the parents too; the checks
    // below want the parent as private as the folder itself.
    const fs::path nested = temp.path() / "cache" / "TolvaneAK" / "shaders";
    ASSERT_TRUE(prepare_private_folder(nested));
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(nested.parent_path()), 0700u);

    const fs::path open_folder = temp.path() / "open";
    fs::create_directory(open_folder);
    // The mode is set explicitly because create_directory is subject to the process umask and
    // might not give a folder open to everyone.
    fs::permissions(open_folder, fs::perms(0777));
    ASSERT_TRUE(prepare_private_folder(open_folder));
    EXPECT_EQ(mode_of(open_folder), 0700u) << "a folder others could enter is closed to them";

    // A link in the folder's place is refused: it could lead anywhere.
    const fs::path link = temp.path() / "link";
    // The link leads to the folder just accepted as private, so the refusal can only come from its
    // being a link, not from the state of its target.
    fs::create_directory_symlink(nested, link);
    EXPECT_FALSE(prepare_private_folder(link));
    const fs::path file = temp.path() / "file";
    write_file(file, {1});
    EXPECT_FALSE(prepare_private_folder(file));

    // Building the cache from the environment also creates the folder: nothing under xdg exists
    // before this line, yet its mode is checked just below.
    const ShaderCache cache = ShaderCache::from_environment({(temp.path() / "xdg").string(), ""});
    ASSERT_TRUE(cache.enabled());
    EXPECT_EQ(*cache.folder(), temp.path() / "xdg" / "TolvaneAK" / "shaders");
    EXPECT_EQ(mode_of(*cache.folder()), 0700u);
    EXPECT_FALSE(ShaderCache::from_environment({"", ""}).enabled());
}

TEST(GpuShaderCache, UsesAFileOnlyWhenItIsWholeAndMadeForTheSameKey) {
    TempFolder temp;
    const ShaderCache cache(temp.path());
    const std::vector<std::uint8_t> code = {3, 2, 0x23, 7, 9, 9, 9, 9};
    ASSERT_TRUE(cache.store("s.spv", 11, 22, code));
    EXPECT_EQ(cache.load("s.spv", 11, 22), code);
    EXPECT_EQ(mode_of(temp.path() / "s.spv"), 0600u);
    const std::vector<std::uint8_t> good = read_file(temp.path() / "s.spv");
    // A cache file is the fixed header followed directly by the code, with no padding or trailer.
    // The damage cases below depend on that layout.
    ASSERT_EQ(good.size(), kShaderHeaderBytes + code.size());

    // Each spoil function takes its bytes by value, so it changes a copy and the good bytes stay
    // intact for the next case. Byte 0 lies in the magic, byte 8 in the stored key and byte 16 in
    // the stored options digest; a change at the back hits the code.
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> spoil;
    } cases[] = {
        {"empty file", [](auto) { return std::vector<std::uint8_t>{}; }},
        {"header only", [](auto b) { b.resize(kShaderHeaderBytes); return b; }},
        {"truncated code", [](auto b) { b.pop_back(); return b; }},
        {"longer than recorded", [](auto b) { b.push_back(0); return b; }},
        {"changed code byte", [](auto b) { b.back() ^= 1; return b; }},
        {"wrong magic", [](auto b) { b[0] ^= 1; return b; }},
        {"another key", [](auto b) { b[8] ^= 1; return b; }},
        {"other options", [](auto b) { b[16] ^= 1; return b; }},
    };
    // Every round rewrites the file from the good bytes, so each miss is caused by one kind of
    // damage and not by what an earlier case left.
    for (const Case& c : cases) {
        write_file(temp.path() / "s.spv", c.spoil(good));
        EXPECT_FALSE(cache.load("s.spv", 11, 22).has_value()) << c.what;
    }
    // The good file goes back first, so the next two misses come from the key or options asked
    // for, not from leftover damage.
    write_file(temp.path() / "s.spv", good);
    EXPECT_FALSE(cache.load("s.spv", 12, 22).has_value()) << "asked for another key";
    EXPECT_FALSE(cache.load("s.spv", 11, 23).has_value()) << "asked for other options";
    EXPECT_FALSE(cache.load("missing.spv", 11, 22).has_value());
    // A name that contains a path separator is a caller's error and throws, unlike a missing or
    // damaged file, which is an ordinary miss. This keeps every cache file directly inside the
    // folder.
    EXPECT_THROW(cache.load("../s.spv", 11, 22), std::invalid_argument);
    EXPECT_THROW(cache.store("a/b", 1, 1, code), std::invalid_argument);
    // A cache without a folder never hits and stores nothing.
    const ShaderCache none(std::nullopt);
    EXPECT_FALSE(none.store("s.spv", 11, 22, code));
    EXPECT_FALSE(none.load("s.spv", 11, 22).has_value());
}

TEST(GpuShaderCache, ALinkAtTheFileNameIsNotFollowed) {
    TempFolder temp;
    const ShaderCache cache(temp.path());
    const std::vector<std::uint8_t> code = {1, 2, 3, 4};
    const fs::path elsewhere = temp.path() / "elsewhere";
    write_file(elsewhere, {7});
    // The link sits at the exact name the cache will use. Storing has to replace the directory
    // entry itself: writing through it would change the file called elsewhere, and the link would
    // still be there afterwards.
    fs::create_symlink(elsewhere, temp.path() / "s.spv");
    EXPECT_FALSE(cache.load("s.spv", 1, 1).has_value());
    ASSERT_TRUE(cache.store("s.spv", 1, 1, code));
    EXPECT_EQ(read_file(elsewhere), std::vector<std::uint8_t>{7}) << "the link's target is untouched";
    EXPECT_FALSE(fs::is_symlink(temp.path() / "s.spv"));
    EXPECT_EQ(cache.load("s.spv", 1, 1), code);
}

// The texture registers skip t1 on purpose: a layout that numbered bindings by order of
// declaration would put the second texture at 1 instead of 2. Both constants, textures and
// samplers are used in the result, so the optimiser cannot drop any of them.
constexpr const char* kShader = R"(
cbuffer C : register(b0) { float4 tint; };
cbuffer K : register(b1) { float4 colour; };
Texture2D image : register(t0);
Texture2D second : register(t2);
SamplerState point_clamp : register(s0);
SamplerState linear_clamp : register(s1);
float4 ps_main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return image.Sample(point_clamp, uv) * tint + second.Sample(linear_clamp, uv) * colour;
}
)";

// Covers each register of the shader above: b0 as a constant buffer, b1 as four root constants, t0
// and t2 as two separate tables, and s0 and s1 as static samplers. A register added to the shader
// needs its counterpart here.
RootSignatureDesc test_root() {
    using Kind = RootParameter::Kind;
    RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0}, {Kind::table, 0, 1, Visibility::pixel},
                    {Kind::constants, 1, 4}, {Kind::table, 2, 1, Visibility::pixel}};
    d.samplers = {{0, Filter::point}, {1, Filter::linear}};
    return d;
}

// Builds a new valid request on each call, so a test can spoil one field and know that field is
// the cause of the result.
CompileRequest request(const char* entry = "ps_main") {
    return {kShader, "test", entry, "ps_5_0", binding_layout(test_root()), {}};
}

// The (set, binding) pairs of the resource variables of a SPIR-V module;
// optimised code keeps no names, so the pairs stand for the registers.
std::multiset<std::pair<int, int>> bindings_of(const std::vector<std::uint8_t>& bytes) {
    // The bytes are copied into words because a byte vector promises no alignment for 32-bit
    // reads.
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    std::map<std::uint32_t, std::pair<int, int>> decorations;
    // Instructions start after the five header words. The high half of an instruction's first word
    // is its length in words and the low half its opcode: 0x00040047 is opcode 71, four words
    // long. A length of zero ends the walk, which would otherwise stay on the same word forever.
    for (std::size_t i = 5; i < w.size() && (w[i] >> 16) != 0; i += w[i] >> 16) {
        const std::uint32_t op = w[i] & 0xffff;
        if (op == 71 && w[i + 2] == 34) decorations[w[i + 1]].first = int(w[i + 3]);   // DescriptorSet
        if (op == 71 && w[i + 2] == 33) decorations[w[i + 1]].second = int(w[i + 3]);  // Binding
    }
    // A multiset keeps duplicates, so two resources placed at the same set and binding would show
    // up as an extra pair and fail the comparison.
    std::multiset<std::pair<int, int>> out;
    for (const auto& [id, sb] : decorations) out.insert(sb);
    return out;
}

TEST(GpuShaderCompiler, PlacesEveryRegisterAtItsSetAndSlotNumber) {
    const ShaderCode code = compile_hlsl(request());
    // Twenty bytes are the five header words, the least that bindings_of needs before it starts to
    // walk.
    ASSERT_GE(code.bytes.size(), 20u);
    // b0 b1 in set 0, t0 t2 in set 1, s0 s1 in set 2, each at its register number.
    const std::multiset<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    EXPECT_EQ(bindings_of(code.bytes), expected);
}

TEST(GpuShaderCompiler, ReportsTheCompilersTextAndUnknownProfiles) {
    CompileRequest bad = request();
    // The undeclared name serves as a marker: finding it in the error proves that the compiler's
    // own message reaches the caller.
    bad.source = "float4 ps_main() : SV_Target { return undefined_name; }";
    try {
        compile_hlsl(bad);
        ADD_FAILURE() << "a broken shader compiled";
    } catch (const ShaderCompileError& e) {
        EXPECT_NE(e.compiler_text().find("undefined_name"), std::string::npos) << e.compiler_text();
        EXPECT_EQ(std::string(e.what()), "shader ps_main: " + e.compiler_text());
    }
    // With no compiler text the message falls back to a fixed phrase, so what() never ends in a
    // bare colon.
    EXPECT_EQ(std::string(ShaderCompileError("vs_x", "").what()), "shader vs_x: compile failed");
    CompileRequest unknown = request();
    unknown.profile = "xs_5_0";
    // An unknown profile is reported as a bad argument, not as a ShaderCompileError, so callers
    // can tell a wrong request from a wrong shader.
    EXPECT_THROW(compile_hlsl(unknown), std::invalid_argument);
}

TEST(GpuShaderCompiler, CompilesOnceThenLoadsAndReplacesABadFile) {
    TempFolder temp;
    const ShaderCache cache(temp.path());
    const CompileRequest r = request();
    // The file name and the key 5 stay the same for the whole test, so whether a later call hits
    // depends only on the file's content and the compile options.
    const CompileResult first = compile_cached(cache, "ps.spv", 5, r);
    EXPECT_FALSE(first.from_cache);
    const CompileResult second = compile_cached(cache, "ps.spv", 5, r);
    EXPECT_TRUE(second.from_cache);
    EXPECT_EQ(second.code.bytes, first.code.bytes);
    EXPECT_EQ(second.code.entry, "ps_main");

    // A damaged file is compiled again and replaced by a good one.
    auto bytes = read_file(temp.path() / "ps.spv");
    // Flipping one bit leaves the file's length as it was, so the damage has to be found from the
    // content and not from the size.
    bytes[bytes.size() / 2] ^= 0x40;
    write_file(temp.path() / "ps.spv", bytes);
    const CompileResult repaired = compile_cached(cache, "ps.spv", 5, r);
    EXPECT_FALSE(repaired.from_cache);
    EXPECT_EQ(repaired.code.bytes, first.code.bytes);
    // This hit shows that the repaired code was also written back; otherwise every later run would
    // compile again.
    EXPECT_TRUE(compile_cached(cache, "ps.spv", 5, r).from_cache);

    // Other bindings make other code: the file made for the old ones misses.
    CompileRequest moved = r;
    // Only the last register's binding changes. The key passed is still 5, so the miss has to come
    // from the options digest, which covers the bindings.
    moved.bindings.back().binding = 5;
    EXPECT_NE(compile_options_digest(moved), compile_options_digest(r));
    EXPECT_FALSE(compile_cached(cache, "ps.spv", 5, moved).from_cache);
    CompileRequest defined = r;
    defined.macros = {{"DEBUG_VIEW", "1"}};
    EXPECT_NE(compile_options_digest(defined), compile_options_digest(r));
    // No temporary file is left beside the cache file.
    int files = 0;
    // Counts regular files only; the one expected is ps.spv, however often it was replaced above.
    for (const auto& entry : fs::directory_iterator(temp.path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// A GLSL source reads the texts its request names through #include; a
// name the request does not have fails the compile with that name, and the
// options digest (the cache's check) follows the included text.
TEST(GpuShaderCompiler, AGlslSourceIncludesTheNamedTextsAndTheDigestFollowsThem) {
    constexpr const char* kMain = R"(#version 460
#extension GL_GOOGLE_include_directive : require
layout(local_size_x = 1) in;
layout(set = 0, binding = 0, std430) buffer Out { float values[]; };
#include "shared.glsl"
void main() { values[0] = shared_value(); }
)";
    CompileRequest r{kMain, "main.glsl", "main", "cs_6_6", {}, {}};
    // compile_hlsl also takes GLSL: the language field selects the front end, and the profile
    // still names the stage, here compute.
    r.language = ShaderLanguage::glsl;
    struct Case {
        const char* name;
        const char* text;
        bool compiles;
    };
    // The order matters to the digest checks after the loop: entries 0 and 1 differ only in the
    // text, entries 0 and 2 only in the name. The main source always asks for shared.glsl, so the
    // third entry cannot compile.
    const Case cases[] = {
        {"shared.glsl", "float shared_value() { return 2.0; }\n", true},
        {"shared.glsl", "float shared_value() { return 3.0; }\n", true},
        {"other.glsl", "float shared_value() { return 2.0; }\n", false},
    };
    std::vector<std::uint64_t> digests;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        r.includes = {{c.name, c.text}};
        // The digest is taken before compiling, so the request that fails also has one and the
        // indices in digests match those in cases.
        digests.push_back(compile_options_digest(r));
        if (c.compiles) {
            EXPECT_GE(compile_hlsl(r).bytes.size(), 20u);
            continue;
        }
        try {
            compile_hlsl(r);
            ADD_FAILURE() << "an include of a text the request does not have compiled";
        } catch (const ShaderCompileError& e) {
            EXPECT_NE(e.compiler_text().find("no included text is named shared.glsl"), std::string::npos)
                << e.compiler_text();
        }
    }
    EXPECT_NE(digests[0], digests[1]) << "the digest covers the included text";
    EXPECT_NE(digests[0], digests[2]) << "the digest covers the included name";
    // A request with no included texts must also differ from one that has them, though the main
    // source is the same.
    r.includes.clear();
    EXPECT_NE(compile_options_digest(r), digests[0]);
}

// The optimised code drops the names of variables and block members unless
// the request keeps them (a caller that binds by name asks so); the digest
// tells the two apart.
TEST(GpuShaderCompiler, NamesAreKeptInTheCodeOnlyWhenAsked) {
    constexpr const char* kSource = R"(#version 450
layout(std140, set = 0, binding = 0) uniform Look { vec4 tint; float gain, lift; } look;
layout(location = 0) out vec4 colour;
void main() { colour = look.tint * look.gain + look.lift; }
)";
    CompileRequest r{kSource, "look.glsl", "main", "ps_5_0", {}, {}};
    r.language = ShaderLanguage::glsl;
    // The order false, then true leaves r with keep_names set, which the comparison after the loop
    // relies on.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        r.keep_names = keep;
        const ShaderCode code = compile_hlsl(r);
        const std::vector<std::uint32_t> words = spirv::module_words(code.bytes);
        std::vector<std::string> members;
        // A member name instruction holds the type id, the member index and then the text, which
        // starts at word 3 and ends with a zero byte, so it can be read as a C string. Names come
        // in member order, hence the plain vector comparison.
        for (const spirv::Instruction in : spirv::Reader(words))
            if (in.op == 6) members.push_back(reinterpret_cast<const char*>(&in.words[3]));  // OpMemberName
        const std::vector<std::string> named = {"tint", "gain", "lift"};
        EXPECT_EQ(members, keep ? named : std::vector<std::string>());
    }
    // Differs from r in keep_names alone. If the digests were equal, a caller that binds by name
    // could be given cached code without names.
    CompileRequest plain = r;
    plain.keep_names = false;
    EXPECT_NE(compile_options_digest(r), compile_options_digest(plain));
}

}  // namespace
}  // namespace qel::gpu
