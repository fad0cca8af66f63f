#pragma once
// One process per user: the first launch claims a name on the session bus and
// answers later launches there; a later launch hands over its arguments and
// working directory and ends.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentik::app::gtk {

class SingleInstance {
public:
    enum class Role {
        Primary,    // this process holds the name
        Secondary,  // another process holds it and has been handed this launch
        Alone,      // no name could be claimed (no bus, …): run without the handover
    };
    using Handover = std::function<void(std::vector<std::string> argv, std::string cwd)>;

    // Claims the name for this identifier. `on_handover` runs on the thread of
    // the default main context for each later launch.
    SingleInstance(const std::string& identifier, Handover on_handover);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // As Secondary: hands argv and cwd to the holder. False when that failed.
    bool hand_over(const std::vector<std::string>& argv, const std::string& cwd);

    // Tries again to claim the name (after a holder that did not answer has
    // gone). True when this process holds it now.
    bool claim();

    Role role() const { return role_; }

    // Gives the name back at once, so that a restarted process can claim it.
    void release();

private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               GDBusMethodInvocation*, gpointer);

    std::string bus_name_;
    std::string object_path_;
    Handover on_handover_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    Role role_ = Role::Alone;
};

}  // namespace zentik::app::gtk
