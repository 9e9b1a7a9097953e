// The colour-vision assist matrices.
#include "runtime/settings/colour_assist.h"

namespace qel {

// Picks a fixed matrix by exact word. Each row sums to about 1 (0.5925 + 0.5506 - 0.1431 =
// 1.0000), so neutral greys stay nearly unchanged. Any other word still fills m, with the
// identity, and returns false.
bool colour_assist_matrix(const std::string& value, std::array<float, 9>& m) {
    if (value == "deuteranopia") {
        m = {0.5925f, 0.5506f, -0.1431f, -0.0585f, 1.0878f, -0.0293f, -0.0430f, 0.0645f, 0.9784f};
    } else if (value == "protanopia") {
        m = {1.0008f, 0.0021f, -0.0028f, -0.0477f, 1.0041f, 0.0436f, -0.0421f, 0.0483f, 0.9938f};
    } else if (value == "tritanopia") {
        m = {0.9839f, -0.0393f, 0.0554f, -0.0600f, 1.4288f, -0.3687f, 0.0139f, -0.0210f, 1.0072f};
    } else {
        m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        return false;
    }
    return true;
}

}  // namespace qel
