#include "runtime/renderer/atmosphere/gpu/volume_path.h"

namespace qel::atmosphere {

VolumePathChoice choose_volume_path(const qel::rt::DeviceFeatures* features, const TracedVolume* traced) {
    VolumePathChoice c;
    if (!qel::rt::device_supported(features, &c.why)) return c;
    if (traced == nullptr) {
        c.why = "no traced volume";
        return c;
    }
    c.path = VolumePath::traced;
    c.why.clear();
    return c;
}

}  // namespace qel::atmosphere
