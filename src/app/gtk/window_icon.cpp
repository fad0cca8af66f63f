/*
 * Draws the window icon with cairo on an in-memory image and returns it as a pixbuf. The shapes
 * are painted back to front, so a later one covers what it overlaps and their order matters.
 */
#include "app/gtk/window_icon.hpp"

#include <gdk/gdk.h>

#include <cmath>

namespace zentik::app::gtk {

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Starts without a current point, so no stray line leads into the first arc. Cairo joins each
    // arc to the one before with a straight side, clockwise from the top right corner because y
    // grows downwards.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

GdkPixbuf* make_window_icon() {
    constexpr int kSize = 32;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);

    rounded_rect(cr, 0, 0, kSize, kSize, 7);
    cairo_set_source_rgb(cr, 0.07, 0.07, 0.09);
    cairo_fill(cr);

    // Diamond outline.
    cairo_move_to(cr, 14, 4);
    // Centred on (14, 14), like the square inside it: 10.5 + 7 / 2 = 14.
    cairo_line_to(cr, 24, 14);
    cairo_line_to(cr, 14, 24);
    cairo_line_to(cr, 4, 14);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.18, 0.83, 0.78);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);

    // Violet square inside it.
    cairo_rectangle(cr, 10.5, 10.5, 7, 7);
    cairo_set_source_rgb(cr, 0.55, 0.36, 0.96);
    cairo_fill(cr);

    // Clock badge.
    cairo_arc(cr, 24, 24, 6.5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.55, 0.36, 0.96);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 24, 24);
    cairo_line_to(cr, 24, 19.5);
    cairo_move_to(cr, 24, 24);
    cairo_line_to(cr, 27, 25.5);
    cairo_stroke(cr);

    cairo_destroy(cr);
    // Pending drawing must reach the pixels before they are read. The pixbuf gets its own copy, so
    // the surface can be destroyed afterwards.
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
    cairo_surface_destroy(surface);
    return pixbuf;
}

}  // namespace zentik::app::gtk
