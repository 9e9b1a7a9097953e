// Placement of the HD movie picture: bands, tint and the strips around text.
#include "runtime/gpu/movies/movie_drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel::movies {

// Works out where a movie picture goes and which decoded frame should be in its texture, as pure
// calculation with no drawing and no kept state. The planner sizes and centres the picture in
// framebuffer pixels, converts it to ImGui coordinates, then cuts the 512 x 384 game screen into
// rows and strips around the text boxes. The overlay's draw first asks pick_upload for a frame and
// later passes the plan's bands and strips to ImGui.
MovieDrawPlan plan_movie_draw(const MovieViewport& view, bool integer_scaling, const MovieShown& shown) {
    MovieDrawPlan plan;
    const float sx = view.scale_x > 0 ? view.scale_x : 1.0f;
    const float sy = view.scale_y > 0 ? view.scale_y : 1.0f;
    const float W = view.width * sx, H = view.height * sy;

    // Picture in framebuffer pixels.
    float pw = 0, ph = 0;
    bool whole = false;
    if (integer_scaling) {
        // The tighter side decides: 1920 x 1080 gives min(1080 / 384, 1920 / 512) = min(2, 3) = 2,
        // a 1024 x 768 picture. Below 512 x 384 the result is 0 and the 4:3 fit is used instead.
        long n = std::min(static_cast<long>(H) / 384, static_cast<long>(W) / 512);
        if (n >= 1) {
            pw = 512.0f * static_cast<float>(n);
            ph = 384.0f * static_cast<float>(n);
            whole = true;
        }
    }
    if (!whole) {
        float u = std::min(H / 3.0f, W / 4.0f);
        pw = 4.0f * u;
        ph = 3.0f * u;
    }
    // Rounded down while still in framebuffer pixels, so the top left corner falls on a whole
    // pixel within the viewport; dividing by the scale comes afterwards.
    const float left_px = std::floor((W - pw) / 2.0f), top_px = std::floor((H - ph) / 2.0f);
    const float left = left_px / sx + view.x, top = top_px / sy + view.y;
    const float width = pw / sx, height = ph / sy;
    const float right = left + width, bottom = top + height;
    plan.picture = {left, top, right, bottom};

    const float vl = view.x, vt = view.y, vr = view.x + view.width, vb = view.y + view.height;
    auto band = [&](float x0, float y0, float x1, float y1) {
        if (x1 > x0 && y1 > y0) plan.bands.push_back({x0, y0, x1, y1});
    };
    band(vl, vt, vr, top);
    band(vl, bottom, vr, vb);
    band(vl, top, left, bottom);
    band(right, top, vr, bottom);

    const int fade = shown.fade < 0 ? 0 : shown.fade;
    plan.tint = static_cast<std::uint8_t>(fade >= 255 ? 0 : 255 - fade);

    const int count = std::clamp(shown.box_count, 0, MovieShown::kMaxBoxes);
    // Box edges split the height into rows in which the set of covering boxes cannot change. A box
    // from y 300 to 340 gives rows 0-300, 300-340 and 340-384.
    std::vector<int> rows = {0, 384};
    for (int i = 0; i < count; ++i) {
        rows.push_back(shown.boxes[i].y0);
        rows.push_back(shown.boxes[i].y1);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    auto strip = [&](int a, int b, bool to_edge, int u_row, int s_row) {
        MovieStrip st;
        st.at.x0 = left + width * static_cast<float>(a) / 512.0f;
        st.at.x1 = to_edge ? right : left + width * static_cast<float>(b) / 512.0f;
        st.at.y0 = top + height * static_cast<float>(u_row) / 384.0f;
        st.at.y1 = top + height * static_cast<float>(s_row) / 384.0f;
        st.u0 = static_cast<float>(a) / 512.0f;
        st.u1 = to_edge ? 1.0f : static_cast<float>(b) / 512.0f;
        st.v0 = static_cast<float>(u_row) / 384.0f;
        st.v1 = static_cast<float>(s_row) / 384.0f;
        plan.strips.push_back(st);
    };
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        const int U = rows[r], S = rows[r + 1];
        // Boxes may reach outside the screen; the rows they add above 0 or below 384 hold no
        // picture.
        if (U < 0 || S > 384) continue;
        std::vector<std::pair<int, int>> spans;
        for (int i = 0; i < count; ++i) {
            const TextBox& b = shown.boxes[i];
            if (b.y0 <= U && b.y1 >= S) spans.emplace_back(b.x0, b.x1);
        }
        std::sort(spans.begin(), spans.end());
        int X = 0;
        for (const auto& [x0, x1] : spans) {
            if (X < x0) strip(X, x0, false, U, S);
            // The maximum keeps a box nested in a wider one from moving the position back. Boxes
            // 100-400 and 150-200 leave strips 0-100 and 400-512.
            X = std::max(X, x1);
        }
        if (X <= 511) strip(X, 512, true, U, S);
    }
    return plan;
}

int pick_upload(const std::vector<MovieOverlay::Decoded>& decoded, const std::string& texture_name, int texture_frame,
                const MovieShown& shown) {
    int best = -1;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto& d = decoded[i];
        if (d.name == shown.name && d.frame <= shown.frame && (best < 0 || d.frame > decoded[best].frame))
            best = static_cast<int>(i);
    }
    if (best < 0) return -1;
    // With the texture at 10, the best candidate at 8 and frame 12 shown, nothing is uploaded; if
    // the game jumps back to 9, the texture is too new and 8 is chosen.
    if (texture_name == shown.name && texture_frame >= decoded[best].frame && texture_frame <= shown.frame) return -1;
    return best;
}

}  // namespace qel::movies
