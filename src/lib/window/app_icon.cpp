/*
 * Builds the window and tray icons as GdkPixbufs from a 32 × 32 RGBA byte array linked into the
 * program. app_icon_with_dot and app_icon_with_count each start from a fresh app_icon and draw
 * over it, so a wrongly sized array makes all three return null; crisp_icon enlarges any pixbuf
 * without smoothing.
 */
#include "lib/window/app_icon.hpp"

#include <gdk/gdk.h>

#include <algorithm>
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
    // A row is 32 × 4 = 128 bytes, so the array must be 128 × 32 = 4096 bytes or no icon is made.
    constexpr std::size_t row = icon_size * 4;
    if (window_icon_rgba_size != row * icon_size)
        return nullptr;
    auto pixbuf =
        platform::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size));
    if (!pixbuf)
        return pixbuf;
    // The pixbuf's rowstride may exceed 128, so rows are copied one at a time at that stride
    // rather than in one block.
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
    // With centre 24.5 and radius 6.5, the pixels whose centres fall in the circle run from column
    // and row 18 to 30; those farther than 5 (radius − ring) from the centre form the white ring.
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

platform::GObjectPtr<GdkPixbuf> app_icon_with_count(const std::string& text, int size) {
    auto base = app_icon();
    // A null base, or a size of zero or less, returns the base as it is.
    if (!base || size <= 0)
        return base;
    // Whole multiples and halves of the 32-pixel grid stay sharp without smoothing.
    auto scaled = size == icon_size
                      ? std::move(base)
                      : platform::adopt(gdk_pixbuf_scale_simple(
                            base.get(), size, size,
                            size % icon_size == 0 || icon_size % size == 0 ? GDK_INTERP_NEAREST
                                                                           : GDK_INTERP_BILINEAR));
    // Sizes 16 and 64 are scaled nearest-neighbour, 48 bilinearly; a failed scale or an empty text
    // returns what there is.
    if (!scaled || text.empty())
        return scaled;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, scaled.get(), 0, 0);
    cairo_paint(cr);

    // A pill as high as 9/16 of the icon in the lower right corner, with a light ring so that
    // it shows on dark and light panels alike, and the text centred in it.
    const double height = size * 9.0 / 16.0;
    // At size 32 the pill is 18 pixels high, the ring max(1, 32/24) ≈ 1.33 and the font 18 × 0.78
    // ≈ 14.
    const double ring = std::max(1.0, size / 24.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, height * 0.78);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    const double width =
        std::min<double>(size, std::max(height, extents.x_advance + height * 0.45));
    // The width lies between the height and the whole icon: at size 32 an advance of 8 gives
    // max(18, 8 + 8.1) = 18, a circle.
    const double left = size - width;
    const double top = size - height;
    const double radius = height / 2;
    cairo_new_path(cr);
    cairo_arc(cr, left + radius, top + radius, radius, G_PI / 2, 3 * G_PI / 2);
    cairo_arc(cr, size - radius, top + radius, radius, -G_PI / 2, G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0xE5 / 255.0, 0x48 / 255.0, 0x4D / 255.0);
    cairo_set_line_width(cr, 0);
    // The inner pill repeats the outline with radius minus ring, leaving a white rim of ring width
    // around the coloured fill.
    cairo_new_path(cr);
    const double inner = radius - ring;
    cairo_arc(cr, left + radius, top + radius, inner, G_PI / 2, 3 * G_PI / 2);
    cairo_arc(cr, size - radius, top + radius, inner, -G_PI / 2, G_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The advance is centred across the pill; subtracting y_bearing, which is negative for ink
    // above the baseline, puts the middle of the ink box at the middle of the pill.
    cairo_move_to(cr, left + (width - extents.x_advance) / 2,
                  top + (height - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    auto badged = platform::adopt(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
    cairo_surface_destroy(surface);
    // If the surface cannot be turned into a pixbuf, the scaled icon is returned without its
    // badge.
    return badged ? std::move(badged) : std::move(scaled);
}

platform::GObjectPtr<GdkPixbuf> crisp_icon(GdkPixbuf* icon, int times) {
    // A null icon or a factor below 1 gives null; a factor of 1 gives a same-size copy, and 2
    // turns 32 × 32 into 64 × 64.
    if (!icon || times < 1)
        return nullptr;
    return platform::adopt(gdk_pixbuf_scale_simple(icon, gdk_pixbuf_get_width(icon) * times,
                                                   gdk_pixbuf_get_height(icon) * times,
                                                   GDK_INTERP_NEAREST));
}

} // namespace zolvane
