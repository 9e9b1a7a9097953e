// The Output device dropdown's entries: "System default" (stored as the
// empty name), the host's playback devices in its order, and a stored
// device the host does not list now as "<name> (not connected)", which
// keeps it stored until the user picks another entry.
#pragma once

#include <string>
#include <vector>

namespace qel::pc_menu {

struct DeviceList {
    std::vector<std::string> labels, values;
    int selection = 0;  // the stored device's entry (the last equal one)
};

DeviceList audio_device_list(const std::vector<std::string>& devices, const std::string& stored);

}  // namespace qel::pc_menu
