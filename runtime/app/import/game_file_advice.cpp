// What a start without usable game files tells the user.
#include "runtime/app/import/game_file_advice.h"

#include "runtime/import/importer/manifest.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return import::path_text(path); }

}  // namespace

// Makes one word of a shell command that can be pasted as it stands. Text made up wholly of the
// listed characters comes back unchanged; anything else is wrapped in single quotes, inside which
// a POSIX shell expands nothing. Empty text becomes '' because a bare gap would drop the argument
// and let the next word take its place.
std::string shell_word(const std::string& text) {
    if (text.empty()) return "''";
    bool plain = true;
    for (const char c : text) {
        // A space, a quote, a dollar sign or a byte outside ASCII fails this test, so a path with
        // accented letters is quoted too.
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == ',' ||
                          c == '@' || c == '%' || c == '=';
        if (!safe) plain = false;
    }
    if (plain) return text;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The two folder options are left out when empty, but both import options are always written, with
// a PATH/ placeholder for a file that is not known. game_file_advice relies on those placeholders
// in the sentences it puts after the command.
std::string import_command(const GameFileAdviceInputs& in) {
    const std::string program = in.program.empty() ? std::string("qel_port") : shown(in.program);
    std::string line = shell_word(program);
    if (!in.data_root.empty()) line += " --data " + shell_word(shown(in.data_root));
    if (!in.data_dir.empty()) line += " --data-dir " + shell_word(in.data_dir);
    line += " --import-roms " + (in.rom_set.empty() ? std::string("PATH/tolvank.zip") : shell_word(shown(in.rom_set)));
    line += " --import-disk " + (in.chd.empty() ? std::string("PATH/tolvank.chd") : shell_word(shown(in.chd)));
    return line;
}

std::string game_file_advice(const GameFileAdviceInputs& in) {
    const std::string name = in.program.empty() ? std::string("qel_port") : in.program.filename().string();
    // The leading blank line lets the text be appended straight to an error message.
    std::string text = "\n\n" + name + " takes the game files imported into its data folder";
    if (!in.imported_folder.empty()) text += " (" + shown(in.imported_folder) + ")";
    text += " or, without an import, roms/tolvank.img and roms/tolvank.zip from a folder named \"roms\" in the "
            "folder it was started from";
    if (!in.current_folder.empty()) text += " (" + shown(in.current_folder) + ")";
    text += ", beside the program";
    if (!in.program.empty()) text += " (" + shown(in.program.parent_path()) + ")";
    text += " or up to four folders above it; --disk PATH and --rom-zip PATH name them directly.";
    // A message about the ROM set ends there: the disk's import is no way
    // out of a wrong or missing ROM set.
    if (in.about_rom_set) return text;
    if (!in.named_chd.empty())
        text += "\n\n" + shown(in.named_chd) +
                " is named like a CHD but is not one (it does not start with a CHD header), so it is not the "
                "game's disk.";
    if (!in.chd.empty()) {
        text += "\n\nYour disk is a CHD: " + shown(in.chd) +
                "\nA CHD must be imported once: the import checks it and your ROM set and keeps the raw disk image "
                "in the data folder. Run\n    " +
                import_command(in) + "\n";
        // The disk's path is known in this branch, so only the ROM set can still be a placeholder.
        // The command ends in a newline, and the sentence carries on below it.
        if (in.rom_set.empty()) text += "with the path of your tolvank.zip in place of PATH/tolvank.zip, ";
        text += "then start " + name + " again.";
    } else {
        // With no CHD found, the command holds at least the disk placeholder.
        text += "\n\nIf your disk is a CHD (tolvank.chd), import it once:\n    " + import_command(in) +
                "\nwith the paths of your files in place of PATH.";
    }
    if (!in.display) text += " (Without a display the import screen cannot open; the command does the same import.)";
    return text;
}

}  // namespace qel
