#pragma once
// Posting work to the GTK main loop, from any thread.
#include <functional>

#include "runtime/runtime.hpp"

namespace zentik::app::gtk {

class GlibPoster : public runtime::GuiPoster {
public:
    // Queued on the default main context in call order; never run inline.
    void post(std::function<void()> fn) override;
};

// Whether the calling thread is the one running the GTK main loop.
bool on_gui_thread();

}  // namespace zentik::app::gtk
