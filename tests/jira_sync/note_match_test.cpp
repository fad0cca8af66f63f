// A push whose answer is lost leaves a worklog in Jira that the next push,
// import or delete must recognise by its note, however Jira keeps that note:
// as sent, with its line breaks as nodes of their own, or trimmed.
#include "commands/jira_push.hpp"
#include "jira/text.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;
using Form = FakeJiraWorklogs::CommentForm;

TEST(ComparableNote, BlanksAndLineBreaksReadAsOneSpaceAndNoneAtTheEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {" x", "x"},
        {"x ", "x"},
        {"x\n", "x"},
        {"   ", ""},
        {"", ""},
        {"two\nlines", "two lines"},
        {"a\r\nb", "a b"},
        {"a\rb", "a b"},
        {"a \n b", "a b"},
        {"\t tabbed\t", "tabbed"},
        {"no\xC2\xA0"
         "break",
         "no break"},
        {"caf\xC3\xA9 cr\xC3\xA8me", "caf\xC3\xA9 cr\xC3\xA8me"},
        {"\xF0\x9F\x9A\x80 launch \xF0\x9F\x8E\x89", "\xF0\x9F\x9A\x80 launch \xF0\x9F\x8E\x89"},
        // An ill-formed byte is kept as it is, never taken for a blank.
        {"a\xFF b", "a\xFF b"},
    };
    for (auto [note, want] : cases) EXPECT_EQ(jira::comparable_note(note), want) << json(note).dump();
}

class NoteMatchTest : public SyncTest {
protected:
    NoteMatchTest() {
        for (const char* key : {"PUSH-1", "IMP-1", "DEL-1"}) store.add_issue(key, "Issue");
    }

    // A pending row whose POST reached Jira but whose answer was lost.
    std::int64_t lost_once(const std::string& key, const std::string& started_at, const std::string& note) {
        Local w;
        w.issue_key = key;
        w.started_at = started_at;
        w.started_date = "2024-03-05";
        w.duration_seconds = 600;
        w.description = note;
        const auto id = add_local(w);
        store.garble_adds(1, "<html>cut</html>");
        EXPECT_FALSE(commands::push_one_worklog(core.state(), id).ok());
        return id;
    }

    std::size_t worklogs_started(const std::string& key, const std::string& jira_started) {
        std::size_t n = 0;
        for (const auto& w : store.worklogs(key))
            if (w["started"] == jira_started) ++n;
        return n;
    }
};

TEST_F(NoteMatchTest, NoteWithBlanksOrLineBreaksIsFoundAfterALostAnswer) {
    const std::pair<Form, const char*> forms[] = {
        {Form::AsSent, "as sent"}, {Form::HardBreaks, "hardBreak nodes"}, {Form::Trimmed, "trimmed"}};
    const char* notes[] = {" x",
                           "x ",
                           "x\n",
                           "   ",
                           "two\nlines",
                           "a\r\nb",
                           "  standup  ",
                           "meeting ",
                           "\xF0\x9F\x9A\x80 release \xF0\x9F\x8E\x89",
                           "r\xC3\xA9union \xC3\xA0 Z\xC3\xBCrich"};
    int minute = 0;
    for (const auto& [form, form_name] : forms) {
        store.set_comment_form(form);
        for (const char* note : notes) {
            SCOPED_TRACE(std::string(form_name) + ", note " + json(note).dump());
            // Each case at a start of its own, so no case finds another's worklog.
            char local[32], remote[40];
            std::snprintf(local, sizeof local, "2024-03-05T%02d:%02d:00+01:00", 8 + minute / 60, minute % 60);
            std::snprintf(remote, sizeof remote, "2024-03-05T%02d:%02d:00.000+0100", 8 + minute / 60, minute % 60);
            minute += 2;

            // Pushed again: Jira's copy is taken, nothing is posted twice.
            const auto pushed = lost_once("PUSH-1", local, note);
            ASSERT_EQ(worklogs_started("PUSH-1", remote), 1u);
            EXPECT_TRUE(commands::push_one_worklog(core.state(), pushed).ok());
            EXPECT_EQ(worklogs_started("PUSH-1", remote), 1u);
            EXPECT_EQ((*row(pushed))["sync_status"], "synced");

            // Imported: the row takes Jira's copy instead of a second row beside it.
            const auto imported = lost_once("IMP-1", local, note);
            ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
            EXPECT_EQ((*row(imported))["sync_status"], "synced");
            EXPECT_EQ(count_rows("issue_key = 'IMP-1' AND started_at = '" + std::string(local) + "'"), 1);
            EXPECT_EQ(worklogs_started("IMP-1", remote), 1u);

            // Deleted: Jira's copy goes too, and the import does not bring it back.
            const auto deleted = lost_once("DEL-1", local, note);
            ok("delete_worklog", json{{"id", deleted}}.dump());
            EXPECT_EQ(worklogs_started("DEL-1", remote), 0u);
            ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
            EXPECT_EQ(count_rows("issue_key = 'DEL-1'"), 0);
        }
    }
}

}  // namespace
}  // namespace zentik::testing
