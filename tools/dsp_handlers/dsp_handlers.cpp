// Generator of the ADSP-2104 pre-decoded handler table: reads instruction
// words (hexadecimal words separated by blanks, '#' starts a comment) and
// writes a C++ unit with one handler instance per distinct word and the
// sorted lookup table. From a program image (lines "ADDR: WORD WORD ...",
// the words at ADDR and the addresses after it) it also compiles each straight
// run of the program, cut where control can enter it and at loop ends, into
// one routine, listed in a second table by address.
//
//   qel_dsp_handlers [--words FILE] [--image FILE] --out FILE
//                    [--function NAME] [--blocks-function NAME]
//
// NAME is the qualified function that returns the table; by default the
// build's own tables, qel::Adsp2104::fixed_table and fixed_blocks. A unit with
// another handler table names its run table too, or has none.
#include <algorithm>
#include <cerrno>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/sound/dsp/adsp2104.h"

namespace {

const char* group_name(unsigned word) {
    unsigned g = (word >> 16) & 0xFF;
    if (g == 0x00) return "nop";
    if (g == 0x02) return (word & 0x8000) ? "idle" : "flag out";
    if (g == 0x03) return "jump/call on flag in";
    if (g == 0x04) return "stack control";
    if (g == 0x05) return "sat mr";
    if (g == 0x06) return "divs";
    if (g == 0x07) return "divq";
    if (g == 0x09) return "modify";
    if (g == 0x0A) return (word & 0x10) ? "rti" : "rts";
    if (g == 0x0B) return "jump/call indirect";
    if (g == 0x0C) return "mode control";
    if (g == 0x0D) return "register move";
    if (g == 0x0E) return "shift";
    if (g == 0x0F) return "shift immediate";
    if (g == 0x10) return "shift with move";
    if (g == 0x11) return "shift with pm access";
    if (g <= 0x13) return "shift with dm access";
    if (g <= 0x17) return "do until";
    if (g <= 0x1B) return "jump";
    if (g <= 0x1F) return "call";
    if (g <= 0x27) return "alu/mac";
    if (g <= 0x2F) return "alu/mac with move";
    if (g <= 0x3F) return "load register";
    if (g <= 0x4F) return "load data register";
    if (g <= 0x5F) return "alu/mac with pm access";
    if (g <= 0x7F) return "alu/mac with dm access";
    if (g <= 0x8F) return "register = dm(direct)";
    if (g <= 0x9F) return "dm(direct) = register";
    if (g <= 0xBF) return "dm(i, m) = immediate";
    if (g <= 0xFF) return "alu/mac with dm and pm reads";
    return "";
}

int fail(const std::string& text) {
    std::cerr << "qel_dsp_handlers: " << text << "\n";
    return 1;
}

// One hexadecimal token; false when it is not a number up to max.
bool parse_hex(const std::string& token, unsigned long max, unsigned& value) {
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(token.c_str(), &end, 16);
    if (errno || end == token.c_str() || *end != '\0' || v > max || token[0] == '-' || token[0] == '+') return false;
    value = (unsigned)v;
    return true;
}

// Lines of the file without their comments; false when it cannot be read.
bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        lines.push_back(line);
    }
    return true;
}

// A qualified function name as its namespaces and its final name.
std::pair<std::string, std::string> split_name(const std::string& function) {
    const auto pos = function.rfind("::");
    if (pos == std::string::npos) return {"", function};
    return {function.substr(0, pos), function.substr(pos + 2)};
}

struct Run {
    unsigned address;
    std::vector<unsigned> words;
};

// The straight runs of the image, cut where control can enter (section
// starts, after an instruction with a sequencer effect, jump and call targets,
// after loop ends) and at loop ends; runs shorter than a stretch are left to
// the handlers. Entry elsewhere (an interrupt, a return) runs the handlers
// up to the next cut.
std::vector<Run> compile_runs(const std::map<unsigned, unsigned>& image) {
    constexpr unsigned kMin = 4, kMax = 64;
    std::vector<bool> leader(0x4001, false), loop_end(0x4000, false), straight(0x4000, false);
    std::multimap<unsigned, unsigned> tops;   // loop end, the loop's first address
    for (const auto& [address, word] : image) {
        qel::Adsp2104::Decoded entry;
        qel::Adsp2104::decode_entry(entry, address, word, {});
        straight[address] = qel::Adsp2104::straight(entry);
        if (!straight[address]) leader[address + 1] = true;
        if (!image.count(address - 1) || address == 0) leader[address] = true;
        const unsigned g = (word >> 16) & 0xFF;
        if (g >= 0x18 && g <= 0x1F) leader[(word >> 4) & 0x3FFF] = true;
        if (g == 0x03) leader[((word & 0x0C) << 10) | ((word >> 4) & 0x0FFF)] = true;
        if (g >= 0x14 && g <= 0x17) {
            const unsigned end = (word >> 4) & 0x3FFF;
            loop_end[end] = true;
            leader[end + 1] = true;
            tops.emplace(end, address + 1);
        }
    }
    std::vector<Run> runs;
    for (const auto& [address, word] : image) {
        if (!leader[address] || !straight[address]) continue;
        Run run{address, {}};
        for (unsigned a = address; a < 0x4000 && run.words.size() < kMax; ++a) {
            auto it = image.find(a);
            if (it == image.end() || !straight[a] || (a != address && leader[a])) break;
            // A loop end belongs to a run that is the loop's whole body, which
            // runs pass after pass; any other run stops before it.
            if (loop_end[a]) {
                auto [first, last] = tops.equal_range(a);
                if (std::none_of(first, last, [&](const auto& t) { return t.second == address; })) break;
                run.words.push_back(it->second);
                break;
            }
            run.words.push_back(it->second);
        }
        if (run.words.size() >= kMin) runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string own_table = "qel::Adsp2104::fixed_table";
    std::string words_path, image_path, out_path, function = own_table, blocks_function;
    bool blocks_named = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return fail("missing value after " + a);
        if (a == "--words") words_path = argv[++i];
        else if (a == "--image") image_path = argv[++i];
        else if (a == "--out") out_path = argv[++i];
        else if (a == "--function") function = argv[++i];
        else if (a == "--blocks-function") blocks_function = argv[++i], blocks_named = true;
        else return fail("unknown option " + a);
    }
    if ((words_path.empty() && image_path.empty()) || out_path.empty())
        return fail("usage: [--words FILE] [--image FILE] --out FILE [--function NAME] [--blocks-function NAME]");
    if (!blocks_named && function == own_table) blocks_function = "qel::Adsp2104::fixed_blocks";
    if (!image_path.empty() && blocks_function.empty())
        return fail("--image with another --function needs --blocks-function");

    std::vector<unsigned> words;
    if (!words_path.empty()) {
        std::vector<std::string> lines;
        if (!read_lines(words_path, lines)) return fail("cannot read " + words_path);
        for (size_t n = 0; n < lines.size(); ++n) {
            std::istringstream fields(lines[n]);
            std::string token;
            unsigned v = 0;
            while (fields >> token) {
                if (!parse_hex(token, 0xFFFFFF, v))
                    return fail(words_path + ":" + std::to_string(n + 1) + ": not a 24-bit hexadecimal word: " + token);
                words.push_back(v);
            }
        }
    }
    std::map<unsigned, unsigned> image;
    if (!image_path.empty()) {
        std::vector<std::string> lines;
        if (!read_lines(image_path, lines)) return fail("cannot read " + image_path);
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string where = image_path + ":" + std::to_string(n + 1) + ": ";
            std::istringstream fields(lines[n]);
            std::string token;
            if (!(fields >> token)) continue;
            unsigned address = 0;
            if (token.size() < 2 || token.back() != ':' || !parse_hex(token.substr(0, token.size() - 1), 0x3FFF, address))
                return fail(where + "not an address followed by ':': " + token);
            unsigned v = 0;
            while (fields >> token) {
                if (!parse_hex(token, 0xFFFFFF, v)) return fail(where + "not a 24-bit hexadecimal word: " + token);
                if (address > 0x3FFF) return fail(where + "words run past program address 0x3FFF");
                if (image.count(address)) return fail(where + "a second word for address " + std::to_string(address));
                image[address++] = v;
                words.push_back(v);
            }
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const std::vector<Run> runs = compile_runs(image);

    const auto [ns, name] = split_name(function);

    std::ostringstream o;
    o << "// Pre-decoded ADSP-2104 handlers for " << words.size() << " instruction words";
    if (!blocks_function.empty()) o << " and " << runs.size() << " compiled runs";
    o << ".\n"
      << "// Generated by qel_dsp_handlers; do not edit.\n"
      << "#include \"runtime/sound/dsp/adsp2104_semantics.h\"\n\n";
    o << "namespace {\n";
    if (!words.empty()) {
        o << "constexpr qel::Adsp2104::FixedEntry kHandlers[] = {\n";
        char buf[128];
        for (unsigned w : words) {
            std::snprintf(buf, sizeof buf, "    {0x%06Xu, &qel::Adsp2104::fixed_op<0x%06Xu>},  // %s\n", w, w, group_name(w));
            o << buf;
        }
        o << "};\n";
    }
    if (!runs.empty()) {
        // The words of a run as a list of constants.
        auto list = [](const Run& r) {
            std::string text;
            char buf[16];
            for (size_t k = 0; k < r.words.size(); ++k) {
                std::snprintf(buf, sizeof buf, "%s0x%06Xu", k ? ", " : "", r.words[k]);
                text += buf;
            }
            return text;
        };
        char buf[128];
        for (const Run& r : runs) {
            std::snprintf(buf, sizeof buf, "constexpr uint32_t kRun%04X[] = {", r.address);
            o << buf << list(r) << "};\n";
        }
        o << "constexpr qel::Adsp2104::FixedBlock kBlocks[] = {\n";
        for (const Run& r : runs) {
            std::snprintf(buf, sizeof buf, "    {0x%04Xu, %zu, kRun%04X, &qel::Adsp2104::fixed_block<", r.address,
                          r.words.size(), r.address);
            o << buf << list(r) << ">},\n";
        }
        o << "};\n";
    }
    o << "}  // namespace\n\n";
    if (function != "qel::Adsp2104::fixed_table" && !ns.empty())
        o << "namespace " << ns << " {\nstd::span<const qel::Adsp2104::FixedEntry> " << name << "();\n}\n\n";
    o << "std::span<const qel::Adsp2104::FixedEntry> " << (ns.empty() ? "" : ns + "::") << name << "() {\n";
    if (words.empty())
        o << "    return {};\n";
    else
        o << "    return kHandlers;\n";
    o << "}\n";
    if (!blocks_function.empty()) {
        const auto [bns, bname] = split_name(blocks_function);
        o << "\n";
        if (blocks_function != "qel::Adsp2104::fixed_blocks" && !bns.empty())
            o << "namespace " << bns << " {\nstd::span<const qel::Adsp2104::FixedBlock> " << bname << "();\n}\n\n";
        o << "std::span<const qel::Adsp2104::FixedBlock> " << (bns.empty() ? "" : bns + "::") << bname << "() {\n";
        o << (runs.empty() ? "    return {};\n" : "    return kBlocks;\n") << "}\n";
    }

    // Write beside the target and move it into place.
    std::string tmp = out_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot write " + tmp);
        out << o.str();
        out.flush();
        if (!out) return fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return fail("cannot replace " + out_path + ": " + std::strerror(errno));
    }
    return 0;
}
