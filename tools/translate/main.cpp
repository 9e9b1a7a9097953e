// qel_translate: writes the translated C++ of a MIPS guest program.
//   qel_translate --out DIR [--units N] [--forced-stubs FILE]... [--block-starts FILE]...
//                 [--patched-words FILE]... [--pc-events FILE]... [--idle-heads FILE]...
//                 [--plain-idle-heads FILE]... [--head-pad BYTES] [--long-function N]
//                 [--part-instructions N] [--unit-instructions N] [--no-loop-marks] ELF
// Forced stubs are pcs whose blocks stay in the slow form (hook pcs, pc-event
// sites, idle-loop heads); block starts are pcs that begin a block; patched
// words are "pc word" pairs translated in place of the program's words; pc
// events are pcs after whose instruction the slow form raises a pc event;
// idle heads are accepted idle-loop heads, begun by the idle step (plain ones
// by the ordinary step) and handed to the idle-loop runner. --no-loop-marks
// leaves out the marks of the loop heads (tools/translate/loop_heads.h).
// Units are cut by size (about --unit-instructions guest instructions each,
// 2,048 by default); with --units N
// it writes exactly N unit files (unit_000.cpp ...), the program spread evenly
// over them when it needs more, empty ones when fewer are needed, so a build
// can name its outputs in advance. It names each long function (over
// --long-function instructions, 2,048 by default), which gets the light form,
// its blocks in parts of at most --part-instructions (1,024). It always writes functions.cpp. It lists the
// accepted spans whose slow forms run natively, and why a span site holding
// code is stepped instead.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/translate/translator.h"

namespace {

// Replaces path with text through a temporary file in the same folder, so an
// interrupted run never leaves a half-written unit; unchanged files are kept.
void write_file(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::string current((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
            if (current == text) return;
        }
    }
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
        out << text;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    std::filesystem::rename(tmp, path);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qel_translate --out DIR [--units N] [--forced-stubs FILE]... [--block-starts FILE]... "
                 "[--patched-words FILE]... [--pc-events FILE]... [--idle-heads FILE]... "
                 "[--plain-idle-heads FILE]... [--head-pad BYTES] [--long-function N] [--part-instructions N] "
                 "[--unit-instructions N] [--no-loop-marks] ELF\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_dir, elf_path;
    long units = -1;
    qel::translate::Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) usage();
                return argv[++i];
            };
            if (a == "--out") out_dir = value();
            else if (a == "--units") units = std::stol(value());
            else if (a == "--long-function" || a == "--part-instructions" || a == "--unit-instructions") {
                const long n = std::stol(value());
                if (n < 1 || n > 1000000) throw std::runtime_error(a + " takes 1 to 1000000 instructions");
                (a == "--long-function"       ? options.long_function_instructions
                 : a == "--part-instructions" ? options.part_instructions
                                              : options.unit_instructions) = static_cast<unsigned>(n);
            }
            else if (a == "--head-pad") {
                const long pad = std::stol(value());
                if (pad < 0 || pad > 4096) throw std::runtime_error("--head-pad takes 0 to 4096 bytes");
                options.head_pad = static_cast<unsigned>(pad);
            }
            else if (a == "--no-loop-marks") options.loop_marks = false;
            else if (a == "--forced-stubs") options.forced_stubs.merge(qel::translate::read_pc_list(value()));
            else if (a == "--block-starts") options.block_starts.merge(qel::translate::read_pc_list(value()));
            else if (a == "--pc-events") options.pc_events.merge(qel::translate::read_pc_list(value()));
            else if (a == "--idle-heads") options.idle_heads.merge(qel::translate::read_pc_list(value()));
            else if (a == "--plain-idle-heads")
                options.plain_idle_heads.merge(qel::translate::read_pc_list(value()));
            else if (a == "--patched-words") {
                for (const auto& [pc, word] : qel::translate::read_word_list(value()))
                    if (!options.patched_words.emplace(pc, word).second)
                        throw std::runtime_error("patched word listed twice for a pc");
            }
            else if (!a.empty() && a[0] == '-') usage();
            else if (elf_path.empty()) elf_path = a;
            else usage();
        }
        if (out_dir.empty() || elf_path.empty()) usage();
        if (units >= 0) options.units = static_cast<unsigned>(units);
        qel::translate::ElfImage elf = qel::translate::ElfImage::load(elf_path);
        qel::translate::Translation tr = qel::translate::translate(elf, options);
        if (units >= 0 && tr.units.size() > static_cast<size_t>(units))
            throw std::runtime_error("the program needs " + std::to_string(tr.units.size()) +
                                     " units; raise UNITS of qel_translate_elf");
        std::filesystem::create_directories(out_dir);
        size_t n = units >= 0 ? static_cast<size_t>(units) : tr.units.size();
        for (size_t u = 0; u < n; ++u) {
            char name[32];
            std::snprintf(name, sizeof name, "unit_%03zu.cpp", u);
            write_file(std::filesystem::path(out_dir) / name,
                       u < tr.units.size() ? tr.units[u] : "// Translated guest code: no functions in this unit.\n");
        }
        write_file(std::filesystem::path(out_dir) / "functions.cpp", tr.function_table);
        std::printf("qel_translate: %zu functions, %u blocks (%u slow stubs), %zu units\n", tr.functions.size(),
                    tr.blocks, tr.stub_blocks, tr.units.size());
        for (const qel::translate::LightFunction& f : tr.light_functions)
            std::printf("qel_translate: %s is long (%u instructions): light form, its blocks entered at their start "
                        "only, built with its slow form (at -O1) in %u part%s over %u unit%s\n",
                        f.name.c_str(), f.instructions, f.parts, f.parts == 1 ? "" : "s", f.units,
                        f.units == 1 ? "" : "s");
        for (const qel::translate::EmittedSpan& s : tr.spans)
            std::printf("qel_translate: accepted span %s at 0x%08x runs natively in %s\n", s.name.c_str(), s.pc,
                        s.function.c_str());
        for (const std::string& why : tr.refused_spans)
            std::printf("qel_translate: accepted span %s is stepped\n", why.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qel_translate: %s\n", e.what());
        return 1;
    }
    return 0;
}
