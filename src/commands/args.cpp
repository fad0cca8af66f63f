/*
 * Builds the texts for argument failures: decode_arg in the header takes a detail, either from one
 * of the two detail builders here or from the failed conversion, and has arg_error wrap it with
 * the key and the command.
 */
#include "commands/args.hpp"

namespace zentik::commands {

std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return out;
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out.append(command).append(" missing required key ").append(key);
    return out;
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return out;
}

}  // namespace zentik::commands
