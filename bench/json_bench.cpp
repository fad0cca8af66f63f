// Reading a partner answer of realistic size: a search page of issues.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstddef>
#include <string>

#include "json/value.hpp"

namespace {

using namespace zentik;

// Builds a search answer as text and measures what it costs to parse it, hold it in memory and
// read it field by field. The text is made before the timed loops, and its size grows with the
// benchmark argument, the number of issues. The parse benchmark and the nlohmann one have the same
// loop, so their results for 500 issues can be set side by side. The read benchmark adds the typed
// readers on top of a parse.
std::string search_page(int issues) {
    std::string out = R"({"issues":[)";
    for (int i = 0; i < issues; ++i) {
        // The comma goes before each issue but the first, so the list stays valid JSON, also with
        // no issues at all.
        if (i) out += ',';
        // In a raw string the backslashes around "thing" reach the JSON as they are, so the parser
        // has escapes to resolve in each summary.
        out += R"({"id":")" + std::to_string(10000 + i) + R"(","key":"PRJ-)" + std::to_string(i) +
               R"(","self":"https://example.atlassian.net/rest/api/3/issue/)" + std::to_string(i) +
               R"(","fields":{"summary":"Fix the \"thing\" in module )" + std::to_string(i) +
               R"(","status":{"id":"3","name":"In Progress","statusCategory":{"key":"indeterminate"}},)"
               R"("labels":["backend","urgent"],"timespent":3600,"timeoriginalestimate":null,)"
               R"("customfield_10020":[{"id":1,"name":"Sprint 7","state":"active"}]}})";
    }
    out += R"(],"nextPageToken":"abc"})";
    return out;
}

std::size_t count_nodes(const json::Value& v) {
    // Counts the value itself, then its array items and object members; member names are not
    // counted. One issue has 21 nodes, and the page adds the root, the list and the token, so 500
    // issues give 10,503.
    std::size_t n = 1;
    for (const auto& item : v.items()) n += count_nodes(item);
    for (const auto& member : v.members()) n += count_nodes(member.second);
    return n;
}

// What one parsed page holds on the heap, per node and in all: the size of a
// node and the bytes the allocator hands out while the page is built.
void BM_SearchPageMemory(benchmark::State& state) {
    const std::string text = search_page(static_cast<int>(state.range(0)));
    std::size_t heap = 0, nodes = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto v = json::parse(text);
        // Taken before the nodes are counted, so the difference covers the parse alone. v is
        // released at the end of each round, so the next one starts without the old page.
        heap = mallinfo2().uordblks - before;
        nodes = count_nodes(*v);
        benchmark::DoNotOptimize(v);
    }
    state.counters["node_bytes"] = static_cast<double>(sizeof(json::Value));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["heap_bytes"] = static_cast<double>(heap);
    state.counters["heap_per_text_byte"] = static_cast<double>(heap) / static_cast<double>(text.size());
}
// Three rounds are enough for a size, and the counters show the last one.
BENCHMARK(BM_SearchPageMemory)->Arg(500)->Iterations(3);

void BM_ParseSearchPage(benchmark::State& state) {
    const std::string text = search_page(static_cast<int>(state.range(0)));
    // The previous result is released only after the next one is built, as in
    // a running program; freeing everything each round would measure glibc
    // returning the heap top to the system and faulting it back in.
    auto v = json::parse(text);
    for (auto _ : state) {
        v = json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    // Based on the length of the text, so the rate is in bytes of JSON and can be compared between
    // page sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSearchPage)->Arg(50)->Arg(500);

void BM_ReadSearchPage(benchmark::State& state) {
    const std::string text = search_page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The value lives inside the loop, so its release is timed here too, unlike in the parse
        // benchmark.
        auto v = json::parse(text);
        json::ObjectReader page(*v, "JiraSearchResponse", json::Where::WithPosition);
        std::size_t labels = 0;
        // A callback returns an empty optional for success or an error text, and the readers
        // inside pass theirs up the same way.
        page.required_with("issues", [&](const json::Value& list) -> std::optional<std::string> {
            for (const auto& item : list.items()) {
                json::ObjectReader issue(item, "JiraIssueRaw", json::Where::WithPosition);
                benchmark::DoNotOptimize(issue.required_string("key"));
                issue.required_with("fields", [&](const json::Value& f) -> std::optional<std::string> {
                    json::ObjectReader fields(f, "JiraIssueFields", json::Where::WithPosition);
                    benchmark::DoNotOptimize(fields.required_string("summary"));
                    // Each issue has two labels, so a page of 50 adds up to 100.
                    labels += fields.string_list_or_empty("labels").size();
                    benchmark::DoNotOptimize(fields.optional_i64("timespent"));
                    return fields.finish();
                });
                // The first issue with an error ends the walk through the list.
                if (auto e = issue.finish()) return e;
            }
            return std::nullopt;
        });
        benchmark::DoNotOptimize(page.optional_string("nextPageToken"));
        benchmark::DoNotOptimize(page.finish());
        benchmark::DoNotOptimize(labels);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadSearchPage)->Arg(50)->Arg(500);

void BM_NlohmannParseForComparison(benchmark::State& state) {
    const std::string text = search_page(static_cast<int>(state.range(0)));
    // Parsed once before the loop, so each round replaces an existing document, as in the parse
    // benchmark.
    auto j = json::Json::parse(text);
    for (auto _ : state) {
        j = json::Json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParseForComparison)->Arg(500);

}  // namespace
