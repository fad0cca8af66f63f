#pragma once
// Where update traffic may go: https anywhere, plain http only to this
// machine's loopback address (the tests' fake feed).
#include <string_view>

#include "common/result.hpp"

namespace zentik::update {

// Errors name the address and the reason, e.g.
// "refusing to fetch an update over plain http from example.com: the address must be https://".
Status check_update_address(std::string_view url);

}  // namespace zentik::update
