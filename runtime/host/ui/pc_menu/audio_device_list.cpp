// The Output device dropdown's entries.
#include "runtime/host/ui/pc_menu/audio_device_list.h"

namespace qel::pc_menu {

// Fills labels and values in step, so that one selection index fits both lists.
DeviceList audio_device_list(const std::vector<std::string>& devices, const std::string& stored) {
    DeviceList d;
    d.labels = {"System default"};
    d.values = {""};
    for (const std::string& name : devices) {
        d.labels.push_back(name);
        d.values.push_back(name);
    }
    for (std::size_t i = 0; i < d.values.size(); ++i)
        if (d.values[i] == stored) d.selection = int(i);
    // Still 0 despite a stored name means no listed device matched; with two devices listed, the
    // stored one becomes entry 3.
    if (d.selection == 0 && !stored.empty()) {
        d.values.push_back(stored);
        d.labels.push_back(stored + " (not connected)");
        d.selection = int(d.values.size()) - 1;
    }
    return d;
}

}  // namespace qel::pc_menu
