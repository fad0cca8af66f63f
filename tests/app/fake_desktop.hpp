/*
 * Lets tests run window commands without a window system. A test fills the public fields first,
 * runs a command, then reads back the log, the exit code and the last save request. Window
 * operations go through op, which logs and then picks the answer. One mutex guards what is
 * recorded, so a test may poll while a command is still finishing on another thread.
 */
#pragma once
// A scripted desktop: the windows it has, what each operation answers, and
// what the save dialog returns; every call is written to a log.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/desktop.hpp"

namespace zentik::testing {

class FakeDesktop : public commands::Desktop {
public:
    std::set<std::string> windows;
    // Bare operation names, without the label or the true/false that a log entry carries.
    std::set<std::string> failing_ops;  // "show", "set_always_on_top", ...
    // No value stands for a dialog the user cancelled.
    std::optional<std::filesystem::path> save_answer;
    bool save_unavailable = false;

    std::vector<std::string> log() {
        std::lock_guard l(m_);
        return log_;
    }
    std::optional<int> exit_code() {
        std::lock_guard l(m_);
        return exit_code_;
    }
    std::optional<commands::SaveDialogRequest> last_save_request() {
        std::lock_guard l(m_);
        return save_request_;
    }

    void emit(const std::string& event, const json::Json&) override { record("emit " + event); }
    void emit_to(const std::string& label, const std::string& event, const json::Json&) override {
        record("emit_to " + label + " " + event);
    }
    // record takes the same non-recursive mutex, so it must return before the lock here is taken.
    // As the entry goes in first, whoever sees the exit code also finds it in the log.
    void request_exit(int code) override {
        record("exit " + std::to_string(code));
        std::lock_guard l(m_);
        exit_code_ = code;
    }
    // Not logged, so a command may look for its window and still leave the log empty.
    bool has_window(const std::string& label) override { return windows.count(label) > 0; }
    Status unminimize(const std::string& label) override { return op("unminimize", label); }
    Status show(const std::string& label) override { return op("show", label); }
    Status hide(const std::string& label) override { return op("hide", label); }
    Status set_focus(const std::string& label) override { return op("set_focus", label); }
    Status set_always_on_top(const std::string& label, bool on) override {
        return op(std::string("set_always_on_top ") + (on ? "true" : "false"), label, "set_always_on_top");
    }
    Result<std::optional<std::filesystem::path>> ask_save_path(const commands::SaveDialogRequest& r) override {
        {
            std::lock_guard l(m_);
            save_request_ = r;
        }
        record("ask_save_path");
        if (save_unavailable) return err("no dialog");
        return save_answer;
    }

private:
    void record(std::string entry) {
        std::lock_guard l(m_);
        log_.push_back(std::move(entry));
    }
    // Logs before checking, so a refused operation shows up too. A missing window is reported
    // ahead of a scripted failure. The name is passed only when the entry holds more than the
    // operation's name.
    Status op(const std::string& entry, const std::string& label, const std::string& name = "") {
        record(entry + " " + label);
        if (!windows.count(label)) return err(commands::kNoSuchWindow);
        if (failing_ops.count(name.empty() ? entry : name)) return err("window is gone");
        return ok_status();
    }

    std::mutex m_;
    std::vector<std::string> log_;
    std::optional<int> exit_code_;
    std::optional<commands::SaveDialogRequest> save_request_;
};

}  // namespace zentik::testing
