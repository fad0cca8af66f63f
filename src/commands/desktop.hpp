#pragma once
// What commands may ask of the desktop shell: windows, events, dialogs and the
// process. The GTK shell implements it and posts every window operation to the
// GUI thread; the headless core (tests, zentik-invoke) uses HeadlessDesktop,
// which has no windows.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::commands {

// What the save dialog offers: a suggested file name and one file-type filter
// that matches a single extension (given without the dot, e.g. "csv").
struct SaveDialogRequest {
    std::string default_name;
    std::string filter_name;
    std::string filter_ext;
};

inline constexpr const char* kNoSuchWindow = "window not found";

class Desktop {
public:
    virtual ~Desktop() = default;

    // Sends an event to every window, or to the window with this label.
    virtual void emit(const std::string& event, const json::Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const json::Json& payload) = 0;

    // Asks the GUI loop to end with this exit status.
    virtual void request_exit(int code) = 0;

    // Windows by label. May be called from any thread. The operations are
    // carried out on the GUI thread; the caller does not wait for them. Each
    // fails (kNoSuchWindow) only when no window has the label.
    virtual bool has_window(const std::string& label) = 0;
    virtual Status unminimize(const std::string& label) = 0;
    virtual Status show(const std::string& label) = 0;
    virtual Status hide(const std::string& label) = 0;
    virtual Status set_focus(const std::string& label) = 0;
    virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;

    // Shows a save-file dialog that belongs to no window and blocks the calling
    // thread until it closes: the chosen path, or nothing when cancelled. Never
    // call it on the GUI thread. Fails when no dialog can be shown at all.
    virtual Result<std::optional<std::filesystem::path>> ask_save_path(const SaveDialogRequest& request) = 0;
};

// The desktop of the headless core: no windows, so every window operation
// fails and no dialog can be shown; events go nowhere; an exit request is
// ignored (the one-command caller ends when its command returns).
class HeadlessDesktop : public Desktop {
public:
    void emit(const std::string&, const json::Json&) override {}
    void emit_to(const std::string&, const std::string&, const json::Json&) override {}
    void request_exit(int) override {}

    bool has_window(const std::string&) override { return false; }
    Status unminimize(const std::string&) override { return err(kNoSuchWindow); }
    Status show(const std::string&) override { return err(kNoSuchWindow); }
    Status hide(const std::string&) override { return err(kNoSuchWindow); }
    Status set_focus(const std::string&) override { return err(kNoSuchWindow); }
    Status set_always_on_top(const std::string&, bool) override { return err(kNoSuchWindow); }
    Result<std::optional<std::filesystem::path>> ask_save_path(const SaveDialogRequest&) override {
        return err("no desktop to show a save dialog on");
    }
};

}  // namespace zentik::commands
