// The menu's rows log (QEL_MENU_ROWS_LOG) of a test program: a file of its
// own under the temporary folder, named once and before the menu's first
// row (the menu reads the variable once), with the hidden rows hidden.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qel::test {

inline const std::string& rows_log_path(const char* prefix) {
    static const std::string path = [prefix] {
        const std::string p =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()) + ".txt"))
                .string();
        std::remove(p.c_str());
        ::setenv("QEL_MENU_ROWS_LOG", p.c_str(), 1);
        ::unsetenv("QEL_MENU_SHOW_HIDDEN");
        return p;
    }();
    return path;
}

}  // namespace qel::test
