#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zentik::app::gtk {

// The 32x32 picture every window shows as its icon: a near-black rounded
// square with a turquoise diamond outline around a violet square, and a white
// clock badge with violet hands in the lower right corner. Caller owns it.
GdkPixbuf* make_window_icon();

}  // namespace zentik::app::gtk
