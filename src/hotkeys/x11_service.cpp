/*
 * Turns a shortcut into an X key code and modifier mask, grabs it on the root window, and passes
 * its presses and releases to the stored handler. Callers and the event thread share one X
 * connection and one table of grabs, both under the mutex `m`. Registration runs on the caller's
 * thread and adds an entry once the server has accepted the grab; the event thread matches key
 * events against that table and calls handlers after dropping the lock. A pipe wakes that thread
 * when the table changes or the service ends.
 */
#include "hotkeys/x11_service.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib names its status type with a macro that hides ours.
#undef Status
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zentik::hotkeys {

namespace {

KeySym keysym_of(const std::string& code) {
    // The letter becomes an offset from XK_a, so "KeyC" gives XK_a + 2, which is XK_c. The last
    // character has to be a capital letter, as it isn't checked here.
    if (code.size() == 4 && code.rfind("Key", 0) == 0) return XK_a + (code[3] - 'A');
    if (code.size() == 6 && code.rfind("Digit", 0) == 0) return XK_0 + (code[5] - '0');
    if (code.size() == 7 && code.rfind("Numpad", 0) == 0 && code[6] >= '0' && code[6] <= '9')
        return XK_KP_0 + (code[6] - '0');
    // The whole number after the F counts: "F12" gives XK_F1 + 11.
    if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9')
        return XK_F1 + (std::stoi(code.substr(1)) - 1);
    static const std::map<std::string, KeySym> named = {
        {"Space", XK_space},
        {"Enter", XK_Return},
        {"Tab", XK_Tab},
        {"Backspace", XK_BackSpace},
        {"Delete", XK_Delete},
        {"Insert", XK_Insert},
        {"Home", XK_Home},
        {"End", XK_End},
        {"PageUp", XK_Prior},
        {"PageDown", XK_Next},
        {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},
        {"ArrowLeft", XK_Left},
        {"ArrowRight", XK_Right},
        {"Escape", XK_Escape},
        {"Minus", XK_minus},
        {"Equal", XK_equal},
        {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright},
        {"Backslash", XK_backslash},
        {"Semicolon", XK_semicolon},
        {"Quote", XK_apostrophe},
        {"Backquote", XK_grave},
        {"Comma", XK_comma},
        {"Period", XK_period},
        {"Slash", XK_slash},
        {"CapsLock", XK_Caps_Lock},
        {"PrintScreen", XK_Print},
        {"ScrollLock", XK_Scroll_Lock},
        {"Pause", XK_Pause},
        {"NumLock", XK_Num_Lock},
        {"NumpadAdd", XK_KP_Add},
        {"NumpadSubtract", XK_KP_Subtract},
        {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadDivide", XK_KP_Divide},
        {"NumpadDecimal", XK_KP_Decimal},
        {"NumpadEnter", XK_KP_Enter},
        {"MediaPlayPause", XF86XK_AudioPlay},
        {"MediaStop", XF86XK_AudioStop},
        {"MediaTrackNext", XF86XK_AudioNext},
        {"MediaTrackPrevious", XF86XK_AudioPrev},
        {"MediaSelect", XF86XK_AudioMedia},
        {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
        {"AudioVolumeDown", XF86XK_AudioLowerVolume},
        {"AudioVolumeMute", XF86XK_AudioMute},
    };
    auto it = named.find(code);
    return it == named.end() ? NoSymbol : it->second;
}

// Alt and Super are taken at their customary places, Mod1 and Mod4, whereas NumLock's place is
// looked up in find_numlock.
unsigned x_modifiers(std::uint8_t m) {
    unsigned out = 0;
    if (m & kShift) out |= ShiftMask;
    if (m & kControl) out |= ControlMask;
    if (m & kAlt) out |= Mod1Mask;
    if (m & kSuper) out |= Mod4Mask;
    return out;
}

// The X error handler is process-wide. Errors on our own connection are
// recorded for the grab in progress; others go to the handler that was there
// before (the toolkit's).
std::mutex g_handler_mutex;
Display* g_trapped_display = nullptr;
std::atomic<int> g_trapped_error{0};
XErrorHandler g_previous_handler = nullptr;
bool g_handler_installed = false;

// Keeps the first error only, since one registration sends four grabs and each may fail. Xlib's
// default handler would end the process on a refused grab.
int on_x_error(Display* d, XErrorEvent* e) {
    if (d == g_trapped_display) {
        if (g_trapped_error.load() == 0) g_trapped_error.store(e->error_code);
        return 0;
    }
    return g_previous_handler ? g_previous_handler(d, e) : 0;
}

}  // namespace

struct X11HotkeyService::Impl {
    Display* dpy = nullptr;
    Window root = 0;
    unsigned numlock = Mod2Mask;
    std::mutex m;  // the connection and the table
    struct Grab {
        KeyCode keycode;
        unsigned mods;
        PressHandler handler;
    };
    std::map<std::string, Grab> grabs;  // by canonical text
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread thread;

    // X matches a grab's modifiers exactly, so each lock state needs its own grab. Control+Shift
    // is 5; with NumLock on Mod2 this gives 5, 7, 21 and 23. Grabbing and ungrabbing must both go
    // through this list, or some grabs would stay behind.
    std::vector<unsigned> variants(unsigned mods) const {
        return {mods, mods | LockMask, mods | numlock, mods | LockMask | numlock};
    }

    // The map has eight rows of max_keypermod key codes, one row per modifier bit. NumLock found
    // in row 4 gives 1 << 4, which is Mod2Mask; if it is found nowhere, the Mod2Mask default
    // stays.
    void find_numlock() {
        XModifierKeymap* map = XGetModifierMapping(dpy);
        const KeyCode nl = XKeysymToKeycode(dpy, XK_Num_Lock);
        if (map && nl) {
            for (int mod = 0; mod < 8; ++mod)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[mod * map->max_keypermod + k] == nl) numlock = 1u << mod;
        }
        if (map) XFreeModifiermap(map);
    }

    void loop() {
        pthread_setname_np(pthread_self(), "hotkeys");
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (!stopping.load()) {
            std::vector<std::pair<PressHandler, KeyState>> fire;
            {
                std::lock_guard l(m);
                while (XPending(dpy)) {
                    XEvent ev;
                    XNextEvent(dpy, &ev);
                    if (ev.type != KeyPress && ev.type != KeyRelease) continue;
                    // Reduces the event's state to the form stored in the table: the lock bits and
                    // the pointer-button bits go. With NumLock on Mod2, a state of 21 becomes 5
                    // and matches Control+Shift.
                    const unsigned state =
                        ev.xkey.state & ~(LockMask | numlock) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                    for (auto& [name, g] : grabs)
                        if (g.keycode == ev.xkey.keycode && g.mods == state)
                            fire.emplace_back(g.handler, ev.type == KeyPress ? KeyState::Pressed : KeyState::Released);
                }
            }
            // The handlers are copies and run without `m`, so one may register or unregister
            // shortcuts without deadlock. It also means a handler already collected can still run
            // just after its shortcut was unregistered.
            for (auto& [handler, state] : fire) handler(state);
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                // Empties the pipe so that the next poll can sleep again; bytes beyond 16 simply
                // cause another round.
                char buf[16];
                (void)!read(wake[0], buf, sizeof buf);
            }
        }
    }
};

X11HotkeyService::X11HotkeyService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::shared_ptr<X11HotkeyService>> X11HotkeyService::open(std::optional<std::string> display) {
    Display* dpy = XOpenDisplay(display ? display->c_str() : nullptr);
    if (!dpy) return err("cannot open the X display");
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->root = DefaultRootWindow(dpy);
    impl->find_numlock();
    if (pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(dpy);
        return err("cannot create the hotkey thread's wake-up pipe");
    }
    {
        std::lock_guard l(g_handler_mutex);
        // Installed once per process: a second service would otherwise save on_x_error as its own
        // predecessor, and foreign errors would recurse without end.
        if (!g_handler_installed) {
            g_previous_handler = XSetErrorHandler(on_x_error);
            g_handler_installed = true;
        }
    }
    // The thread's pointer stays valid because moving the unique_ptr doesn't move the Impl, and
    // the destructor joins the thread before the Impl goes.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->loop(); });
    return std::shared_ptr<X11HotkeyService>(new X11HotkeyService(std::move(impl)));
}

X11HotkeyService::~X11HotkeyService() {
    // The flag is set before the byte is written, so the woken thread sees it and leaves its loop.
    impl_->stopping.store(true);
    (void)!write(impl_->wake[1], "x", 1);
    // Join before taking `m`: the thread may need that lock to finish its round, and the
    // connection and pipe must outlive it.
    if (impl_->thread.joinable()) impl_->thread.join();
    {
        std::lock_guard l(impl_->m);
        for (auto& [name, g] : impl_->grabs)
            for (unsigned v : impl_->variants(g.mods)) XUngrabKey(impl_->dpy, g.keycode, v, impl_->root);
        XCloseDisplay(impl_->dpy);
    }
    close(impl_->wake[0]);
    close(impl_->wake[1]);
}

Status X11HotkeyService::register_hotkey(const Hotkey& h, PressHandler handler) {
    const std::string name = canonical(h);
    const KeySym sym = keysym_of(h.code);
    std::lock_guard l(impl_->m);
    if (impl_->grabs.count(name)) return err("HotKey already registered: " + name);
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(impl_->dpy, sym);
    if (!keycode) return err("no key on this keyboard for " + h.code);
    const unsigned mods = x_modifiers(h.modifiers);
    int error;
    {
        std::lock_guard trap(g_handler_mutex);
        // Flushes out errors of earlier requests before the trap is set, so they aren't taken for
        // a failure of this grab.
        XSync(impl_->dpy, False);
        g_trapped_display = impl_->dpy;
        g_trapped_error.store(0);
        for (unsigned v : impl_->variants(mods))
            XGrabKey(impl_->dpy, keycode, v, impl_->root, False, GrabModeAsync, GrabModeAsync);
        // XGrabKey gets no reply; only after this round trip has any refusal reached the handler.
        XSync(impl_->dpy, False);
        error = g_trapped_error.load();
        // Some of the four grabs may have succeeded, so all are released; a shortcut is held in
        // every lock state or not at all.
        if (error) {
            for (unsigned v : impl_->variants(mods)) XUngrabKey(impl_->dpy, keycode, v, impl_->root);
            XSync(impl_->dpy, False);
        }
        g_trapped_display = nullptr;
    }
    if (error == BadAccess) return err("the X server refused the key grab for " + name + ": another client holds it");
    if (error) return err("the X server refused the key grab for " + name + " (X error " + std::to_string(error) + ")");
    // `m` has been held since before the grab, so the event thread can't handle a press until the
    // entry exists. The wake-up byte is needed because XSync may have moved key events into Xlib's
    // queue, where poll on the socket doesn't see them.
    impl_->grabs[name] = Impl::Grab{keycode, mods, std::move(handler)};
    (void)!write(impl_->wake[1], "x", 1);
    return ok_status();
}

Status X11HotkeyService::unregister_hotkey(const Hotkey& h) {
    const std::string name = canonical(h);
    std::lock_guard l(impl_->m);
    auto it = impl_->grabs.find(name);
    if (it == impl_->grabs.end()) return err("HotKey not registered: " + name);
    // Uses the stored key code and modifiers, so exactly what was grabbed is released, even if the
    // keyboard mapping has changed since.
    for (unsigned v : impl_->variants(it->second.mods)) XUngrabKey(impl_->dpy, it->second.keycode, v, impl_->root);
    XSync(impl_->dpy, False);
    impl_->grabs.erase(it);
    (void)!write(impl_->wake[1], "x", 1);
    return ok_status();
}

bool X11HotkeyService::is_registered(const Hotkey& h) {
    std::lock_guard l(impl_->m);
    return impl_->grabs.count(canonical(h)) > 0;
}

}  // namespace zentik::hotkeys
