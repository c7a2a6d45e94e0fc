#include "lib/app_icon.hpp"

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
