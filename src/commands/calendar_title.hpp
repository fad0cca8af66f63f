#pragma once
// The canonical form of a meeting title for title rules. The interface's
// meeting matcher has a twin of it; both run tests/fixtures/title_normalisation.json
// so that a rule written by the core is found by the interface and back.
#include <string>
#include <string_view>

namespace zentik::commands {

// Lower case; day-and-month dates, punctuation and symbols, numbers and
// weekday names removed; trailing meeting words ("sync", "call", ...) stripped;
// words joined with single spaces.
std::string normalize_title(std::string_view title);

// A normalised title is used for a title rule only when it has two words or more.
bool title_rule_eligible(std::string_view normalized);

}  // namespace zentik::commands
