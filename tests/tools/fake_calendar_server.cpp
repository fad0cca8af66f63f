// Stand-alone fake calendar services for end-to-end scripts: the vendor
// service's calendar sign-in and renewal, Google Calendar and Microsoft Graph,
// each on its own 127.0.0.1 port, plus an "elsewhere" server that must never
// be reached. Writes {"vendor":URL,"google":URL,"graph":URL,"elsewhere":URL}
// to --port-file; on SIGTERM or SIGINT writes every request of every server to
// --log as JSON lines (with a "server" field), then exits.
//
// Google has the calendars "work" (primary, 3 events) and "team" (answers 429
// with Retry-After 30). Graph has "inbox" (default), whose delta query's next
// link names the elsewhere server, and "meetings", where two valid events sit
// beside two whose times cannot be read.
//
// A script changes Google's calendars while the server runs, through the
// vendor server: POST /test/google/calendars (body: the calendar list),
// POST /test/google/events?calendar=ID[&page_size=N] (body: the calendar's
// events, served N to a page) and POST /test/google/change?calendar=ID (body:
// one event, as the next incremental fetch reports it and later full fetches
// hold it). Graph's the same way: POST /test/graph/calendars,
// /test/graph/events?calendar=ID and /test/graph/change?calendar=ID (one
// event, or an entry with "@removed", for the next delta query).
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_calendar.hpp"

using namespace zentik::testing;

int main(int argc, char** argv) {
    std::string port_file, log_file;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port-file")
            port_file = argv[i + 1];
        else if (flag == "--log")
            log_file = argv[i + 1];
    }
    if (port_file.empty() || log_file.empty()) {
        std::cerr << "usage: fake-calendar-server --port-file FILE --log FILE\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    FakeVendor vendor;
    FakeGoogle google;
    FakeGraph graph;
    FakeHttpServer elsewhere;

    vendor.route("POST", FakeCalendarVendor::kStart, [](const RecordedRequest& r) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        const std::string p = body.is_object() ? body.value("provider", "") : "";
        if (p != "google" && p != "microsoft") return Reply::json(R"({"error":"unsupported_provider"})", 400);
        return Reply::json(
            vendor_shapes::start("dev-" + p, "https://accounts.example.com/device?code=" + p, 600, 1).dump());
    });
    vendor.route("POST", FakeCalendarVendor::kPoll, [](const RecordedRequest& r) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        const std::string code = body.is_object() ? body.value("device_code", "") : "";
        if (code != "dev-google" && code != "dev-microsoft") return Reply::json(R"({"error":"invalid"})", 404);
        const std::string p = code.substr(4);
        return Reply::json(nlohmann::json{
            {"provider", p},
            {"access_token", p + "-access"},
            {"refresh_token", p + "-refresh"},
            {"account_label", "mia@example.com"},
            {"expires_in",
             3600}}.dump());
    });
    FakeCalendarVendor::serve_refresh(vendor, "google-refresh", "google-access");

    auto json_body = [](const RecordedRequest& r) { return nlohmann::json::parse(r.body, nullptr, false); };
    // A control route that takes ?calendar= and a JSON body of one kind
    // (anything else is refused with `refusal`) and hands both to `apply`.
    auto calendar_route = [&vendor, json_body](const std::string& path, nlohmann::json::value_t kind,
                                               const char* refusal, auto apply) {
        vendor.route("POST", path, [json_body, kind, refusal, apply](const RecordedRequest& r) {
            auto body = json_body(r);
            const auto calendar = r.param("calendar");
            if (body.type() != kind || !calendar) return Reply::json(refusal, 400);
            apply(*calendar, std::move(body), r);
            return Reply::json("{}");
        });
    };
    // The control routes of one calendar service; without page_size its
    // events are served in the service's usual pages.
    auto serve_control = [&vendor, json_body, calendar_route](const std::string& name, auto& service) {
        vendor.route("POST", "/test/" + name + "/calendars", [&service, json_body](const RecordedRequest& r) {
            auto body = json_body(r);
            if (!body.is_array()) return Reply::json(R"({"error":"a list is expected"})", 400);
            service.set_calendars(body.get<std::vector<nlohmann::json>>());
            return Reply::json("{}");
        });
        calendar_route("/test/" + name + "/events", nlohmann::json::value_t::array,
                       R"({"error":"calendar and a list are expected"})",
                       [&service](const std::string& calendar, nlohmann::json body, const RecordedRequest& r) {
                           auto events = body.get<std::vector<nlohmann::json>>();
                           if (const auto size = r.param("page_size"))
                               service.set_events(calendar, std::move(events),
                                                  static_cast<std::size_t>(std::stoul(*size)));
                           else
                               service.set_events(calendar, std::move(events));
                       });
        calendar_route("/test/" + name + "/change", nlohmann::json::value_t::object,
                       R"({"error":"calendar and an event are expected"})",
                       [&service](const std::string& calendar, nlohmann::json body, const RecordedRequest&) {
                           service.add_change(calendar, std::move(body));
                       });
    };
    serve_control("google", google);
    serve_control("graph", graph);

    google.expect_token("google-access");
    google.set_calendars(
        {google_shapes::calendar("work", "Work", true, "#a6d1f5"), google_shapes::calendar("team", "Team")});
    google.set_events("work",
                      {google_shapes::event("w1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00"),
                       google_shapes::event("w2", "Planning", "2024-05-13T10:00:00+02:00", "2024-05-13T11:00:00+02:00"),
                       google_shapes::event("w3", "Retro", "2024-05-14T15:00:00+02:00", "2024-05-14T16:00:00+02:00")});
    Reply limited = Reply::json(R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})", 429);
    limited.headers.emplace_back("Retry-After", "30");
    google.route("GET", FakeGoogle::events_path("team"), limited);

    graph.expect_token("microsoft-access");
    graph.set_calendars(
        {graph_shapes::calendar("inbox", "Calendar", true), graph_shapes::calendar("meetings", "Meetings")});
    graph.set_events("meetings",
                     {graph_shapes::event("m1", "Review", "2024-05-10T08:00:00.0000000", "2024-05-10T09:00:00.0000000"),
                      graph_shapes::event("m-zero", "Broken", "0000-00-00T00:00:00", "2024-05-10T10:00:00"),
                      graph_shapes::event("m-offset", "Offset", "2024-05-10T10:00:00", "2026-01-05T09:00:00+05:00"),
                      graph_shapes::event("m2", "Demo", "2024-05-13T14:00:00.0000000", "2024-05-13T15:00:00.0000000")});
    graph.route("GET", FakeGraph::delta_path("inbox"),
                Reply::json(nlohmann::json{{"value", nlohmann::json::array()},
                                           {"@odata.nextLink", elsewhere.base_url() + "/v1.0/me/calendars/inbox/next"}}
                                .dump()));
    elsewhere.route("GET", "/v1.0/me/calendars/inbox/next",
                    Reply::json(R"({"value":[],"@odata.deltaLink":"https://example.invalid/"})"));

    {
        std::ofstream out(port_file + ".tmp");
        out << nlohmann::json{{"vendor", vendor.base_url()},
                              {"google", google.api_base()},
                              {"graph", graph.api_base()},
                              {"revoke", google.base_url() + "/revoke"},
                              {"elsewhere", elsewhere.base_url()}}
                   .dump()
            << "\n";
    }
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());

    int signal = 0;
    sigwait(&stop, &signal);

    std::ofstream log(log_file);
    auto dump = [&](const char* name, const FakeHttpServer& server) {
        for (const auto& r : server.requests()) {
            nlohmann::json headers = nlohmann::json::object();
            for (const auto& [n, v] : r.headers) headers[n] = v;
            log << nlohmann::json{{"server", name},   {"method", r.method}, {"path", r.path},
                                  {"query", r.query}, {"headers", headers}, {"body", r.body}}
                       .dump()
                << "\n";
        }
    };
    dump("vendor", vendor);
    dump("google", google);
    dump("graph", graph);
    dump("elsewhere", elsewhere);
    return 0;
}
