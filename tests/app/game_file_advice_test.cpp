// The advice of a start without usable game files: the folders searched,
// the program's own name, and for a CHD the exact import command with the
// paths found (placeholders for what was not found), the run's data folder
// options in it and every path a shell would split quoted.
#include <gtest/gtest.h>

#include <string>

#include "runtime/app/import/game_file_advice.h"

namespace qel {
namespace {

// Checks the advice text against one fully filled set of inputs, in which both a CHD and a ROM set
// were found. Each advice test takes its own copy, changes the fields it is about and passes it to
// game_file_advice. Two tests compare the whole text, while the table of cases looks only for the
// parts that a change affects. The quoting that the commands rely on is also checked alone,
// through shell_word.
GameFileAdviceInputs found_chd() {
    GameFileAdviceInputs in;
    in.program = "/opt/qel/bin/qel_port";
    in.current_folder = "/home/ann/games";
    in.imported_folder = "/home/ann/.local/share/TolvaneAK/data";
    in.chd = "/home/ann/games/roms/tolvank.chd";
    in.rom_set = "/home/ann/games/roms/tolvank.zip";
    return in;
}

TEST(GameFileAdvice, ChdFoundGivesItsImportCommand) {
    // The whole text is compared, so a change of wording has to be made here too. The program path
    // appears in three forms: its folder /opt/qel/bin as a place searched, the full path in the
    // command, and the bare name qel_port in the sentences.
    EXPECT_EQ(game_file_advice(found_chd()),
              "\n\nqel_port takes the game files imported into its data folder (/home/ann/.local/share/TolvaneAK/data) "
              "or, without an import, roms/tolvank.img and roms/tolvank.zip from a folder named \"roms\" in the "
              "folder it was started from (/home/ann/games), beside the program (/opt/qel/bin) or up to four folders "
              "above it; --disk PATH and --rom-zip PATH name them directly."
              "\n\nYour disk is a CHD: /home/ann/games/roms/tolvank.chd"
              "\nA CHD must be imported once: the import checks it and your ROM set and keeps the raw disk image in "
              "the data folder. Run"
              "\n    /opt/qel/bin/qel_port --import-roms /home/ann/games/roms/tolvank.zip --import-disk "
              "/home/ann/games/roms/tolvank.chd"
              "\nthen start qel_port again. (Without a display the import screen cannot open; the command does the "
              "same import.)");
}

// Regression: a message about a wrong or missing ROM set ended with advice
// about importing a CHD disk. The ROM set's advice says where the files are
// looked for and nothing of the disk.
TEST(GameFileAdvice, TheRomSetsAdviceSaysNothingOfTheDisk) {
    // The same text is expected with and without a CHD, so a found disk must not influence advice
    // about the ROM set.
    for (const bool chd : {true, false}) {
        GameFileAdviceInputs in = found_chd();
        if (!chd) in.chd.clear();
        in.about_rom_set = true;
        const std::string text = game_file_advice(in);
        EXPECT_EQ(text,
                  "\n\nqel_port takes the game files imported into its data folder "
                  "(/home/ann/.local/share/TolvaneAK/data) or, without an import, roms/tolvank.img and "
                  "roms/tolvank.zip from a folder named \"roms\" in the folder it was started from (/home/ann/games), "
                  "beside the program (/opt/qel/bin) or up to four folders above it; --disk PATH and --rom-zip PATH "
                  "name them directly.");
        EXPECT_EQ(text.find("CHD"), std::string::npos);
    }
}

TEST(GameFileAdvice, CommandFollowsWhatWasFound) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so each case writes its
        // values inside its own lambda.
        void (*change)(GameFileAdviceInputs&);
        // Matched from the start of its indented line but not to the end, so a case may give just
        // the beginning of the command, as the last one does.
        std::string command;
        std::string also;  // another part the text holds
    };
    const Case cases[] = {
        {"no ROM set",
         [](GameFileAdviceInputs& in) { in.rom_set.clear(); },
         "/opt/qel/bin/qel_port --import-roms PATH/tolvank.zip --import-disk /home/ann/games/roms/tolvank.chd",
         "with the path of your tolvank.zip in place of PATH/tolvank.zip, then start qel_port again."},
        {"no CHD",
         [](GameFileAdviceInputs& in) { in.chd.clear(); },
         "/opt/qel/bin/qel_port --import-roms /home/ann/games/roms/tolvank.zip --import-disk PATH/tolvank.chd",
         "If your disk is a CHD (tolvank.chd), import it once:\n    "},
        {"data folder options and quoting",
         [](GameFileAdviceInputs& in) {
             // The space forces quotes around this folder and the next, while the ROM set's path
             // in the same command stays bare.
             in.data_root = "/home/ann/Tolvane data";
             in.data_dir = "games dir";
             // Quoted in the command only; the sentence that names the disk shows the path as it
             // is.
             in.chd = "/home/ann/it's/tolvank.chd";
         },
         "/opt/qel/bin/qel_port --data '/home/ann/Tolvane data' --data-dir 'games dir' --import-roms "
         "/home/ann/games/roms/tolvank.zip --import-disk '/home/ann/it'\\''s/tolvank.chd'",
         "Your disk is a CHD: /home/ann/it's/tolvank.chd\n"},
        {"the program's own name",
         [](GameFileAdviceInputs& in) { in.program = "/srv/build/qel_port_fixture"; },
         "/srv/build/qel_port_fixture --import-roms",
         "then start qel_port_fixture again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps a field cleared by one from reaching the next.
        GameFileAdviceInputs in = found_chd();
        c.change(in);
        const std::string text = game_file_advice(in);
        EXPECT_NE(text.find("\n    " + c.command), std::string::npos) << text;
        EXPECT_NE(text.find(c.also), std::string::npos) << text;
        EXPECT_EQ(text.find(".exe"), std::string::npos) << text;
    }
    // The first test expects the closing note about a missing display with this flag left alone;
    // setting it must remove the note.
    GameFileAdviceInputs shown = found_chd();
    shown.display = true;
    EXPECT_EQ(game_file_advice(shown).find("Without a display"), std::string::npos);
}

TEST(GameFileAdvice, ShellWords) {
    EXPECT_EQ(shell_word("/plain/path-1.2_x+y:z,@%="), "/plain/path-1.2_x+y:z,@%=");
    EXPECT_EQ(shell_word("a b"), "'a b'");
    // Single quotes are needed here, since a shell still expands $HOME inside double quotes.
    EXPECT_EQ(shell_word("$HOME"), "'$HOME'");
    // No escape works inside single quotes, so the word is closed after "it", an escaped
    // apostrophe follows, and a new quoted part holds "s".
    EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
    // Without the quotes an empty word would vanish from the command line, and an option before it
    // would take the next word as its value.
    EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace qel
