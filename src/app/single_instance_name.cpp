/*
 * Builds the D-Bus bus name from the application identifier in one pass, then derives the object
 * path from the finished name by turning its dots into slashes.
 */
#include "app/single_instance_name.hpp"

namespace zentik::app {

SingleInstanceNames single_instance_names(std::string_view identifier) {
    std::string name;
    // True at the start and after each dot, so "app.7zip" becomes "app._7zip" while "app.zip7"
    // keeps its digit as it is.
    bool element_start = true;
    for (char c : identifier) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '.') {
            name += '.';
            element_start = true;
            continue;
        }
        // An element may not begin with a digit.
        if (element_start && c >= '0' && c <= '9') name += '_';
        name += alnum ? c : '_';
        element_start = false;
    }
    name += ".SingleInstance";
    std::string path = "/";
    for (char c : name) path += c == '.' ? '/' : c;
    return {name, path};
}

}  // namespace zentik::app
