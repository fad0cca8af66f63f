// An issue's comments and change history, paged by offset up to a page cap.
#include "http/url.hpp"
#include "jira/client.hpp"

namespace zentik::jira {

namespace {

// With the page cap below, one issue is asked for at most 20 pages of 100, so 2000 entries.
constexpr std::uint64_t kPageSize = 100;
constexpr int kPageCap = 20;

}  // namespace

template <class T>
struct OffsetPage {
    std::vector<T> items;
    std::optional<std::uint64_t> total;
    bool is_last = false;
};

// A failed request, unreadable body or parse error ends the call with that error, and the entries
// gathered so far are dropped.
template <class T, class Read>
Result<Capped<T>> JiraClient::page_by_offset(const std::string& path, std::string_view what, std::string_view issue_key,
                                             Read read) const {
    Capped<T> out;
    std::uint64_t offset = 0;
    for (int pages = 1;; ++pages) {
        ZK_TRY_ASSIGN(auto response,
                      send_checked("GET", path,
                                   {{"startAt", std::to_string(offset)}, {"maxResults", std::to_string(kPageSize)}}));
        auto text = response.text();
        if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
        Result<OffsetPage<T>> page = read(*text);
        if (!page.ok()) return prefixed("Failed to parse response: ", std::move(page).take_error());
        const std::size_t count = page->items.size();
        for (auto& item : page->items) out.items.push_back(std::move(item));
        // Advances by what arrived, not by kPageSize: if Jira answers with 50 entries, the next
        // request starts at 50 and skips none.
        offset += count;
        // With a total of 250 and full pages, the offset goes 100, 200, 250 and the third page
        // ends the loop. An empty page must end it too, since the offset would stay put and the
        // same request would repeat.
        if (count == 0 || (page->total && offset >= *page->total) || page->is_last) return out;
        // Tested after the normal end, so a list that finishes exactly on page 20 is returned
        // without hit_cap.
        if (pages >= kPageCap) {
            log("[recent-work] " + std::string(what) + " for " + std::string(issue_key) + " hit the " +
                std::to_string(kPageCap) + "-page cap");
            out.hit_cap = true;
            return out;
        }
    }
}

Result<Capped<JiraComment>> JiraClient::issue_comments(std::string_view issue_key) const {
    const std::string path = url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/comment");
    return page_by_offset<JiraComment>(
        path, "comments", issue_key, [](const std::string& text) -> Result<OffsetPage<JiraComment>> {
            auto page = parse_comment_page(text);
            if (!page.ok()) return std::move(page).take_error();
            // The comment answer is read without a last-page mark, so only the total or an empty
            // page ends its paging before the cap.
            return OffsetPage<JiraComment>{std::move(page->comments), page->total, false};
        });
}

Result<Capped<JiraHistory>> JiraClient::issue_changelog(std::string_view issue_key) const {
    const std::string path = url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/changelog");
    return page_by_offset<JiraHistory>(
        path, "changelog", issue_key, [](const std::string& text) -> Result<OffsetPage<JiraHistory>> {
            auto page = parse_changelog_page(text);
            if (!page.ok()) return std::move(page).take_error();
            return OffsetPage<JiraHistory>{std::move(page->values), page->total, page->is_last};
        });
}

}  // namespace zentik::jira
