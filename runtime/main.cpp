// qel_port: plays Tolvane Ashkeep from the user's own game files.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::puts("usage: qel_port [options]");
            return 0;
        }
    }
    std::fputs("qel_port: the game files are not set up yet.\n"
               "Put tolvank.zip and tolvank.chd (or tolvank.img) into the data folder's game folder.\n",
               stderr);
    return 1;
}
