// An issue's comments and change history, paged by offset up to a page cap.
#include "http/url.hpp"
#include "jira/client.hpp"

namespace zentik::jira {

namespace {

constexpr std::uint64_t kPageSize = 100;
constexpr int kPageCap = 20;

}  // namespace

Result<Capped<JiraComment>> JiraClient::issue_comments(std::string_view issue_key) const {
    Capped<JiraComment> out;
    const std::string path = url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/comment");
    std::uint64_t offset = 0;
    for (int pages = 1;; ++pages) {
        ZK_TRY_ASSIGN(auto response, send_checked("GET", path,
                                                  {{"startAt", std::to_string(offset)},
                                                   {"maxResults", std::to_string(kPageSize)}}));
        auto text = response.text();
        if (!text.ok()) return err("Failed to parse response: " + text.error());
        auto page = parse_comment_page(*text);
        if (!page.ok()) return err("Failed to parse response: " + page.error());
        const std::size_t count = page->comments.size();
        for (auto& c : page->comments) out.items.push_back(std::move(c));
        offset += count;
        if (count == 0 || (page->total && offset >= *page->total)) return out;
        if (pages >= kPageCap) {
            log("[recent-work] comments for " + std::string(issue_key) + " hit the " + std::to_string(kPageCap) +
                "-page cap");
            out.hit_cap = true;
            return out;
        }
    }
}

Result<Capped<JiraHistory>> JiraClient::issue_changelog(std::string_view issue_key) const {
    Capped<JiraHistory> out;
    const std::string path = url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/changelog");
    std::uint64_t offset = 0;
    for (int pages = 1;; ++pages) {
        ZK_TRY_ASSIGN(auto response, send_checked("GET", path,
                                                  {{"startAt", std::to_string(offset)},
                                                   {"maxResults", std::to_string(kPageSize)}}));
        auto text = response.text();
        if (!text.ok()) return err("Failed to parse response: " + text.error());
        auto page = parse_changelog_page(*text);
        if (!page.ok()) return err("Failed to parse response: " + page.error());
        const std::size_t count = page->values.size();
        for (auto& h : page->values) out.items.push_back(std::move(h));
        offset += count;
        if (count == 0 || (page->total && offset >= *page->total) || page->is_last) return out;
        if (pages >= kPageCap) {
            log("[recent-work] changelog for " + std::string(issue_key) + " hit the " + std::to_string(kPageCap) +
                "-page cap");
            out.hit_cap = true;
            return out;
        }
    }
}

}  // namespace zentik::jira
