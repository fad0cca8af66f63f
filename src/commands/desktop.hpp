#pragma once
// What commands may ask of the desktop shell: windows, events, dialogs and the
// process. The GTK shell implements it and posts every window operation to the
// GUI thread; the headless core (tests, zentik-invoke) uses HeadlessDesktop,
// which has no windows.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::commands {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Sends an event to every window, or to the window with this label.
    virtual void emit(const std::string& event, const json::Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const json::Json& payload) = 0;

    // Asks the GUI loop to end with this exit status.
    virtual void request_exit(int code) = 0;
};

// The desktop of the headless core: no windows; events go nowhere; an exit
// request is remembered for the caller to act on.
class HeadlessDesktop : public Desktop {
public:
    void emit(const std::string&, const json::Json&) override {}
    void emit_to(const std::string&, const std::string&, const json::Json&) override {}
    void request_exit(int code) override { exit_code_ = code; }
    std::optional<int> exit_requested() const { return exit_code_; }

private:
    std::optional<int> exit_code_;
};

}  // namespace zentik::commands
