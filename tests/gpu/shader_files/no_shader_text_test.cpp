// Shader text lives in shader files (.hlsl, .hlsli, .glsl) beside its
// feature and is built in by qel_embed_shaders; no C++ source of runtime/
// holds it in a string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Words that only shader code has.
constexpr std::string_view kShaderWords[] = {
    "SV_Position", "SV_Target", "SV_DispatchThreadID", "SV_VertexID", "cbuffer ", "[numthreads(", "Texture2D<",
    "RWTexture2D", "StructuredBuffer<", "#version ", "gl_GlobalInvocationID", "layout(local_size",
};

// A shader function or variable: "float4 colour_base(", "float4 second =".
const std::regex kShaderDeclaration(R"re(\b(float[234]|u?int[234]|half[234]|vec[234]|PsOut|VsOut)\s+\w+\s*[(=])re");

// Matching is on plain text: one word of kShaderWords anywhere is enough, and the regex catches
// code that has none of them. A bare type name does not count, since the regex wants a type, a
// name and then "(" or "=".
bool holds_shader_words(const std::string& text) {
    return std::any_of(std::begin(kShaderWords), std::end(kShaderWords),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; }) ||
           std::regex_search(text, kShaderDeclaration);
}

// The string literals of a C++ source, raw ones whole; comments are skipped.
std::vector<std::string> string_literals(const std::string& s) {
    // Each branch below consumes a whole comment or literal, so "//" inside a string starts no
    // comment and a quote inside a comment starts no string. A block comment or raw string left
    // open ends the scan with the literals found so far.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (s.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(s[i - 1])))) {
            const std::size_t open = s.find('(', i + 2);
            if (open == std::string::npos) break;
            // The delimiter belongs to the end mark: after R"hlsl( it is )hlsl", so a bare )"
            // within the text does not end the literal.
            const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = s.find(close, open + 1);
            if (end == std::string::npos) break;
            out.push_back(s.substr(open + 1, end - open - 1));
            i = end + close.size();
        } else if (s[i] == '"') {
            std::string literal;
            std::size_t j = i + 1;
            for (; j < s.size() && s[j] != '"' && s[j] != '\n'; ++j) {
                // The backslash is dropped and the character after it kept, so an escaped quote
                // does not end the literal.
                if (s[j] == '\\' && j + 1 < s.size()) literal += s[++j];
                else literal += s[j];
            }
            out.push_back(literal);
            // When the text ends inside the literal, j is s.size() and i goes one past it; the
            // loop condition then stops the scan.
            i = j + 1;
        } else if (s[i] == '\'') {
            // A character literal ('"' among them).
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '\'' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

TEST(ShaderTextInCpp, FindsShaderCodeInRawAndPlainStrings) {
    const std::string cpp =
        "// \"cbuffer A\" in a comment\n"
        "const char* a = R\"hlsl(cbuffer A : register(b0) { float4 x; };)hlsl\";\n"
        "const char* b = \"float4 main() : SV_Target { return 0; }\";\n"
        "char q = '\"'; const char* c = \"no shader here\";\n"
        "const char* d = \"float4 second = sample(tex1, uv);\";\n"
        "static_assert(true, \"the block is 13 float4 registers\");\n";
    const std::vector<std::string> literals = string_literals(cpp);
    // Five, because the quoted text in the comment is skipped and the '"' character opens no
    // string. The checks below index the vector, so a wrong count has to stop the test here.
    ASSERT_EQ(literals.size(), 5u);
    EXPECT_TRUE(holds_shader_words(literals[0]));
    EXPECT_TRUE(holds_shader_words(literals[1]));
    EXPECT_FALSE(holds_shader_words(literals[2]));
    // Only the regex finds this one, through "float4 second =". The last literal has "float4
    // registers" with neither "(" nor "=" behind it, so it passes as prose.
    EXPECT_TRUE(holds_shader_words(literals[3]));
    EXPECT_FALSE(holds_shader_words(literals[4]));
}

TEST(ShaderTextInCpp, NoRuntimeSourceHoldsShaderText) {
    const std::filesystem::path root(QEL_SOURCE_ROOT);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "runtime")) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<std::string> literals = string_literals(text);
        // ADD_FAILURE does not end the test, so one run reports each offending file, once per file
        // however many literals match.
        if (std::any_of(literals.begin(), literals.end(), [](const std::string& l) { return holds_shader_words(l); }))
            ADD_FAILURE() << std::filesystem::relative(entry.path(), root).generic_string()
                          << " holds shader text in a string: move it into a shader file";
    }
}

}  // namespace
