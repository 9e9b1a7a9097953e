// Error message boxes through SDL2, with standard error as the fallback.
#include "runtime/app/message_box.h"

#include <SDL2/SDL_messagebox.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>
#include "runtime/platform/process/start_environment.h"

namespace qel {

// Each newline-separated piece is wrapped on its own, so blank lines survive and text ending in a
// newline yields an empty last line.
std::string message_box_text(const std::string& text, std::size_t columns, std::size_t max_lines) {
    // With a width of zero the in-word cut would take no characters and the wrapping loop would
    // never end.
    if (columns == 0) columns = 1;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string rest = text.substr(start, end - start);
        // Break at the last space within the width, else in the word.
        while (rest.size() > columns) {
            // The search includes index `columns` itself, so a word that exactly fills the width
            // stays whole: at width 5, "hello world" cuts at 5 into "hello" and "world", the space
            // dropped. A space at index 0 doesn't count, as it would give an empty line.
            std::size_t cut = rest.rfind(' ', columns);
            const bool at_space = cut != std::string::npos && cut > 0;
            if (!at_space) cut = columns;
            lines.push_back(rest.substr(0, cut));
            rest = rest.substr(at_space ? cut + 1 : cut);
        }
        lines.push_back(rest);
        if (end >= text.size()) break;
        start = end + 1;
    }
    std::string out;
    const bool cut = max_lines > 0 && lines.size() > max_lines;
    // The notice takes one of the allowed lines: with a limit of 30, 31 lines become 29 plus the
    // notice. A limit of 0 means no limit.
    const std::size_t shown = cut ? max_lines - 1 : lines.size();
    for (std::size_t i = 0; i < shown; ++i) out += (i ? "\n" : "") + lines[i];
    if (cut) out += "\n... (the whole message is on standard error and in the log)";
    return out;
}

bool error_box_display_present() noexcept {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = qel::start_value(name);
        // A variable that is set but empty counts as no display.
        if (value && *value) return true;
    }
    return false;
}

void show_error_box(const std::string& title, const std::string& text) noexcept {
    try {
        if (error_box_display_present() &&
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message_box_text(text).c_str(), nullptr) == 0)
            return;
    } catch (const std::exception&) {
        // No memory for the box's text: standard error below.
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

int show_choice_box(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) noexcept {
    if (!error_box_display_present() || buttons.empty()) return -1;
    try {
        const std::string shown = message_box_text(text);
        std::vector<SDL_MessageBoxButtonData> data;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            SDL_MessageBoxButtonData b{};
            b.flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            // A single button gets both flags, so Enter and Escape both choose it.
            if (i + 1 == buttons.size()) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            b.buttonid = int(i);
            b.text = buttons[i].c_str();
            data.push_back(b);
        }
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_ERROR;
        box.title = title.c_str();
        box.message = shown.c_str();
        box.numbuttons = int(data.size());
        // Taken only after the loop, because push_back may move the array.
        box.buttons = data.data();
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
        // The index is range-checked, so callers can use any non-negative result to index
        // `buttons` directly.
        return chosen >= 0 && std::size_t(chosen) < buttons.size() ? chosen : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace qel
