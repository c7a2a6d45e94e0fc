#include "lib/app_icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zolvane {

namespace {

constexpr int icon_size = 32;

// A rounded square in the moria frame colour with a light "Z" across it.
bool in_rounded_square(int x, int y) {
    constexpr double radius = 7.0;
    const double cx = std::clamp(x + 0.5, radius, icon_size - radius);
    const double cy = std::clamp(y + 0.5, radius, icon_size - radius);
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius;
}

bool in_mark(int x, int y) {
    if (x < 8 || x > 23 || y < 8 || y > 23)
        return false;
    if (y <= 10 || y >= 21)
        return true; // the two bars
    // The diagonal from the top right to the bottom left, three pixels thick.
    const int diagonal = 23 - (y - 8) * 15 / 13;
    return std::abs(x - diagonal) <= 1;
}

} // namespace

platform::GObjectPtr<GdkPixbuf> app_icon() {
    auto pixbuf = platform::adopt(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size));
    if (!pixbuf)
        return pixbuf;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            guchar* pixel = pixels + y * stride + x * 4;
            if (!in_rounded_square(x, y)) {
                pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
            } else if (in_mark(x, y)) {
                pixel[0] = 0xf1, pixel[1] = 0xea, pixel[2] = 0xd6, pixel[3] = 0xff;
            } else {
                pixel[0] = 0x26, pixel[1] = 0x30, pixel[2] = 0x3a, pixel[3] = 0xff;
            }
        }
    }
    return pixbuf;
}

} // namespace zolvane
