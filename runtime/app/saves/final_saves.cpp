// Final play saves: the shutdown's last overlay and CMOS writes, and the
// report runner that holds a report's failure until the saves are written.
#include "runtime/app/saves/final_saves.h"

#include <ostream>
#include <stdexcept>

#include "runtime/app/saves/play_saves.h"
#include "runtime/machine/machine.h"

namespace qel {

// Writes the run's last overlay and CMOS image, gathering failures so that one bad write does not
// cost the other. Whether play saves are on affects only the opening line; the two paths decide
// what is written. The checks for a running machine and for held saves come before either write.
void write_final_play_saves(Machine& machine, const PlaySaves& saves, const std::string& disk_overlay,
                            const std::string& save_nvram, std::ostream& out) {
    if (machine.executing) throw std::runtime_error("the final play saves need the game to be stopped");
    if (saves.on())
        out << "Play saves: " << saves.write_count() << " periodic writes during the session; writing final state\n";
    // Leaves before either path is looked at, so held saves end the function normally, without an
    // exception.
    if (g_online_saves_held.load()) {
        out << "Play saves: a party ran last; this PC's save files are kept as they were" << std::endl;
        return;
    }
    std::string failures;
    // Runs one write and keeps its error text instead of letting it escape. Two failures "a" and
    // "b" end up as "a; b".
    auto attempt = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (const std::exception& e) {
            if (!failures.empty()) failures += "; ";
            failures += e.what();
        }
    };
    if (!disk_overlay.empty()) attempt([&] {
        bool written = false;
        // The inner try adds the file's path to the error; the outer attempt then collects the
        // reworded text.
        try {
            written = machine.save_disk_overlay(disk_overlay);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot save the disk overlay " + disk_overlay + ": " + e.what());
        }
        // A false result means there was nothing to keep and is reported as such, not counted as a
        // failure.
        if (written)
            out << "Saved completed disk-sector writes to overlay: " << disk_overlay << "\n";
        else
            out << "Disk overlay: no completed disk-sector writes to keep; nothing written to " << disk_overlay
                << "\n";
    });
    if (!save_nvram.empty()) attempt([&] {
        try {
            machine.save_nvram_image(save_nvram);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot save the CMOS image " + save_nvram + ": " + e.what());
        }
        out << "Saved CMOS image: " << save_nvram << "\n";
    });
    // Thrown only after both attempts, so the overlay's failure cannot prevent the CMOS write.
    if (!failures.empty()) throw std::runtime_error(failures);
}


}  // namespace qel
