// Error message boxes of the application: SDL2's simple message box when a
// display exists, standard error otherwise.
#pragma once

#include <string>

namespace qel {

// True when a display exists to show a box on.
bool error_box_display_present() noexcept;

// Shows a modal error box with `title` and `text`, owned by no window, and
// returns when it is closed; without a display (or when the box fails)
// the title and text go to standard error instead. Never throws.
void show_error_box(const std::string& title, const std::string& text) noexcept;

}  // namespace qel
