// The command table: every command the interface can call, with its run mode
// and its arguments in decoding order.
#include "commands/dispatcher.hpp"
#include "commands/settings.hpp"

namespace zentik::commands {

const std::vector<CommandEntry>& command_table() {
    static const std::vector<CommandEntry> table = {
        // Application shell: windows, start at login.

        // Local storage: settings and the Jira connection by API token.
        command<&settings_get, A<"key", Text>>("settings_get", RunMode::Task),
        command<&settings_set, A<"key", Text>, A<"value", Text>>("settings_set", RunMode::Task),
        command<&settings_get_all>("settings_get_all", RunMode::Task),
        command<&settings_load_jira_config>("settings_load_jira_config", RunMode::Task),
        command<&settings_save_jira_config, A<"baseUrl", Text>, A<"email", Text>, A<"apiToken", Text>>(
            "settings_save_jira_config", RunMode::Task),
        command<&settings_disconnect_jira>("settings_disconnect_jira", RunMode::Task),

        // Time tracking: timer and worklogs.

        // Desktop integration: tray, notifications, global shortcuts.

        // Jira connection.

        // Jira synchronisation.

        // Calendar sources.

        // Calendar events and rules.

        // Account and teams.
    };
    return table;
}

}  // namespace zentik::commands
