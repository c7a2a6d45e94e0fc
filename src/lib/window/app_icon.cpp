#include "lib/window/app_icon.hpp"

#include <cstddef>
#include <cstring>

namespace zolvane {

// Generated from icons/window-icon.rgba at build time.
extern const unsigned char window_icon_rgba[];
extern const std::size_t window_icon_rgba_size;

namespace {

constexpr int icon_size = 32;

} // namespace

platform::GObjectPtr<GdkPixbuf> app_icon() {
    constexpr std::size_t row = icon_size * 4;
    if (window_icon_rgba_size != row * icon_size)
        return nullptr;
    auto pixbuf =
        platform::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size));
    if (!pixbuf)
        return pixbuf;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < icon_size; ++y)
        std::memcpy(pixels + y * stride, window_icon_rgba + y * row, row);
    return pixbuf;
}

} // namespace zolvane

namespace zolvane {

platform::GObjectPtr<GdkPixbuf> app_icon_with_dot() {
    auto pixbuf = app_icon();
    if (!pixbuf)
        return pixbuf;
    // A filled circle with a light ring, so it shows on dark and light panels alike.
    constexpr double centre = icon_size - 7.5;
    constexpr double radius = 6.5;
    constexpr double ring = 1.5;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            const double dx = x + 0.5 - centre;
            const double dy = y + 0.5 - centre;
            const double distance_squared = dx * dx + dy * dy;
            if (distance_squared > radius * radius)
                continue;
            guchar* pixel = pixels + y * stride + x * 4;
            const bool inner = distance_squared <= (radius - ring) * (radius - ring);
            const guchar rgb[3] = {static_cast<guchar>(inner ? 0xE5 : 0xFF),
                                   static_cast<guchar>(inner ? 0x48 : 0xFF),
                                   static_cast<guchar>(inner ? 0x4D : 0xFF)};
            std::memcpy(pixel, rgb, 3);
            pixel[3] = 0xFF;
        }
    }
    return pixbuf;
}

} // namespace zolvane

namespace zolvane {

platform::GObjectPtr<GdkPixbuf> crisp_icon(GdkPixbuf* icon, int times) {
    if (!icon || times < 1)
        return nullptr;
    return platform::adopt(gdk_pixbuf_scale_simple(icon, gdk_pixbuf_get_width(icon) * times,
                                                   gdk_pixbuf_get_height(icon) * times,
                                                   GDK_INTERP_NEAREST));
}

} // namespace zolvane
