// The General tab's reset actions.
#include "runtime/host/ui/pc_menu/pages/general_resets.h"

#include <stdexcept>
#include <vector>

#include "runtime/platform/files/durable_file.h"

namespace qel::pc_menu {

// The marker's name, as the start-up's save handling looks for it.
constexpr const char* kMarkerName = "reset_on_next_start";

void write_reset_marker(const std::filesystem::path& save_folder) {
    const std::filesystem::path marker = save_folder / kMarkerName;
    try {
        // The length comes from the string_view, so the file holds the text without a closing zero
        // byte.
        write_file_durably(marker, kResetMarkerText.data(), kResetMarkerText.size());
    } catch (const std::exception& e) {
        // Rethrown with the marker's full path in front, which the menu shows as its error note.
        throw std::runtime_error("cannot write " + marker.string() + " (" + e.what() + ")");
    }
}

void reset_all_settings(PcSettings& draft) {
    // Both lists must be moved out before the assignment below, which replaces the whole struct
    // and would drop them; they are moved back afterwards.
    std::vector<KeptLine> unknown = std::move(draft.unknown_lines);
    std::vector<UnreadLine> unread = std::move(draft.unread_lines);
    draft = PcSettings{};
    draft.unknown_lines = std::move(unknown);
    draft.unread_lines = std::move(unread);
}

}  // namespace qel::pc_menu
