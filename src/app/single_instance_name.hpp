#pragma once
// The per-user D-Bus names under which the first process of the application
// answers later launches.
#include <string>
#include <string_view>

namespace zentik::app {

struct SingleInstanceNames {
    std::string bus_name;  // also the interface name
    std::string object_path;
};

// "app.zentik.time-tracker" -> "app.zentik.time_tracker.SingleInstance" at
// "/app/zentik/time_tracker/SingleInstance": every character that a bus name
// element may not hold becomes "_".
SingleInstanceNames single_instance_names(std::string_view identifier);

}  // namespace zentik::app
