#pragma once
// A fault point for the tests' own build of zentik-invoke: a function called
// once every request of the process has ended (answered or failed), before
// its outcome reaches the caller, so that the tool can end the process right
// there, as a crash at that moment would. The application never sets it.
#include <functional>
#include <string>

namespace zentik::http {

// Set once, before the first request is sent; called with the request's
// method and address (its query included).
void set_after_request(std::function<void(const std::string& method, const std::string& url)> hook);

}  // namespace zentik::http
