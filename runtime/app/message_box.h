// Error message boxes of the application: SDL2's simple message box when a
// display exists, standard error otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel {

// True when a display exists to show a box on.
bool error_box_display_present() noexcept;

// `text` as a message box shows it: lines broken at spaces to at most
// `columns` characters (a longer word is split), at most `max_lines` lines,
// the rest replaced by a last line saying where the whole text is. A box
// sized by its longest line then fits the screen with its OK button.
std::string message_box_text(const std::string& text, std::size_t columns = 80, std::size_t max_lines = 30);

// Shows a modal error box (its text through message_box_text) with `title` and `text`, owned by no window, and
// returns when it is closed; without a display (or when the box fails)
// the title and text go to standard error instead. Never throws.
void show_error_box(const std::string& title, const std::string& text) noexcept;

// Shows a modal box with `title`, `text` and `buttons` (the first one is
// Enter's, the last Escape's) and returns the index of the one chosen; -1
// without a display, when the box fails or is closed otherwise. Never throws.
int show_choice_box(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) noexcept;

}  // namespace qel
