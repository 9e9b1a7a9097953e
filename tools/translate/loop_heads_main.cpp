// qel_loop_heads: places the loop heads of translated code (loop_heads.h).
// GCC runs it in place of its subprograms (-wrapper): for the assembler it
// rewrites the assembly file first, then runs the assembler; anything else
// runs unchanged.
//   qel_loop_heads PROGRAM ARGUMENT...
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/translate/loop_heads.h"

namespace {

bool is_assembler(const char* program) {
    const char* base = std::strrchr(program, '/');
    base = base ? base + 1 : program;
    const std::size_t n = std::strlen(base);
    return std::strcmp(base, "as") == 0 || (n > 3 && std::strcmp(base + n - 3, "-as") == 0);
}

// Rewrites the assembly file in place; false with a message when it cannot.
bool rewrite(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qel_loop_heads: cannot read %s\n", path.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const qel::translate::LoopHeads placed = qel::translate::place_loop_heads(text);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << placed.text;
    out.flush();
    if (!out) {
        std::fprintf(stderr, "qel_loop_heads: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel_loop_heads PROGRAM ARGUMENT...\n");
        return 2;
    }
    std::vector<char*> args(argv + 1, argv + argc);
    args.push_back(nullptr);
    if (is_assembler(argv[1])) {
        // The assembly files among the arguments (GCC names one; the value
        // of -o is the object).
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "-o") {
                ++i;
                continue;
            }
            if (a.size() > 2 && a.compare(a.size() - 2, 2, ".s") == 0 && !rewrite(a)) return 1;
        }
    }
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "qel_loop_heads: cannot run %s: %s\n", args[0], std::strerror(errno));
    return 127;
}
