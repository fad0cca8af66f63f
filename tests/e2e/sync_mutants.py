#!/usr/bin/env python3
"""Puts deliberate one-line faults into the sync, one at a time, and runs the
randomized sync test's CI set (the seeds and fixed cases of sync_fuzz.sh)
against each, to show which of them the set catches.

The faults go into a copy of the source of its own (SCRATCH/src, refreshed
from the tree with each run) built in SCRATCH/build; the tree itself is never
changed. Each fault is one replacement of a text that must occur exactly once
in its file; a fault whose text is not found is reported as such (the code
moved on: the table below wants mending).

    sync_mutants.py [--scratch DIR] [--only NAME,...] [--jobs N] [--seeds A-B]

Prints one line a fault: its name, then "caught by" the first seed or case
that failed, or "NOT CAUGHT".
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
TARGETS = ["zentik-invoke-faults", "fake-jira-server"]

PUSH = "src/commands/jira_push.cpp"
EDIT = "src/commands/jira_edit.cpp"
RECONCILE = "src/commands/jira_reconcile.cpp"
ROWS = "src/db/worklogs.cpp"
LOCAL = "src/commands/worklogs.cpp"

# (name, file, text, replacement[, another text, its replacement]...): the
# first text found exactly once in the file is replaced.
MUTANTS = [
    ("no attempt mark written", ROWS,
     '"UPDATE worklogs SET push_attempt_at = datetime(\'now\'), sent_issue_key = issue_key',
     '"UPDATE worklogs SET push_attempt_at = NULL, sent_issue_key = issue_key'),
    ("a refusal kept as unknown", PUSH,
     "refused = failure == jira::ChangeFailure::Refused;", "refused = false;"),
    ("a lost answer taken as a refusal", PUSH,
     "refused = failure == jira::ChangeFailure::Refused;", "refused = true;"),
    ("the match ignoring the note", PUSH,
     "if (jira::comparable_note(note) != jira::comparable_note(sent.description)) return false;",
     "if (false && jira::comparable_note(note) != jira::comparable_note(sent.description)) return false;",
     "if (time_spent_seconds != sent.time_spent_seconds || ", "if (time_spent_seconds != sent.time_spent_seconds || false && "),
    ("the import overwriting held or removing rows", ROWS,
     '"sync_status = ?8 AND delete_sent_at IS NULL";', '"?8 IS NOT NULL";'),
    ("a held row deleted locally only", LOCAL,
     "if (state == worklogs::JiraState::Local) {",
     "if (state == worklogs::JiraState::Local || state == worklogs::JiraState::Held) {"),
    ("a DELETE's 404 taken as an error", PUSH,
     "if (removed.ok() || removed.code() == ErrorCode::not_found) return worklogs::remove(",
     "if (removed.ok()) return worklogs::remove("),
    ("the claim always granted", ROWS,
     "claim_owner = ?2 OR claim_owner = ?4 OR claimed_at IS NULL OR claimed_at < datetime('now', ?3))",
     "claim_owner = ?2 OR claim_owner = ?4 OR 1 OR ?3)"),
    ("a move's DELETE not recorded", EDIT,
     "        if (failure == jira::ChangeFailure::Refused) {\n            ZK_TRY(worklogs::undo_jira_change(",
     "        if (true) {\n            ZK_TRY(worklogs::undo_jira_change("),
    ("the import never adopting", RECONCILE,
     "if (const auto* own = unknown.take(result.issue_key, w, only)) {",
     "if (const auto* own = unknown.take(result.issue_key, w, only); false && own) {"),
    ("the search taking held copies", PUSH,
     "if (*holder) continue;", "if (false && *holder) continue;"),
    ("the import ignoring its cut-off", ROWS,
     "started_date <= ?2 AND updated_at < ?3 AND", "started_date <= ?2 AND ?3 IS NOT NULL AND"),
    ("the stale push skipping removing rows", ROWS,
     '"(?2, ?3) OR delete_sent_at IS NOT NULL) AND updated_at', '"(?2, ?3)) AND updated_at'),
    ("an edit after an unknown outcome ignored", PUSH,
     "if (found && sent->issue_key == row.issue_key && !edited_since_sent(row))",
     "if (found && sent->issue_key == row.issue_key)"),
    ("a lost PUT taken as a refusal", EDIT,
     "    if (failure == jira::ChangeFailure::Refused) {\n        // Nothing changed in Jira",
     "    if (true) {\n        // Nothing changed in Jira"),
    ("nothing ever matching", PUSH,
     "if (time_spent_seconds != sent.time_spent_seconds) return false;",
     "if (true || time_spent_seconds != sent.time_spent_seconds) return false;",
     "if (time_spent_seconds != sent.time_spent_seconds || ", "if (true || time_spent_seconds != sent.time_spent_seconds || "),
]


def ci_set():
    """The seeds and case files sync_fuzz.sh runs."""
    with open(os.path.join(HERE, "sync_fuzz.sh")) as f:
        seeds = re.search(r'^SEEDS="([^"]+)"', f.read(), re.M).group(1)
    cases = sorted(os.path.join(HERE, "sync_fuzz_cases", c) for c in os.listdir(os.path.join(HERE, "sync_fuzz_cases"))
                   if c.endswith(".json"))
    return seeds, cases


def refresh_copy(src):
    """The tree's files (as git lists them) into SRC; unchanged files keep
    their stamps, so a rebuild compiles only what changed."""
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT, check=True,
                           capture_output=True).stdout.decode().split("\0")
    for rel in files:
        if not rel:
            continue
        a, b = os.path.join(ROOT, rel), os.path.join(src, rel)
        if not os.path.isfile(a):
            continue
        if os.path.exists(b) and open(a, "rb").read() == open(b, "rb").read():
            continue
        os.makedirs(os.path.dirname(b), exist_ok=True)
        shutil.copy2(a, b)


def build(src, out):
    if not os.path.exists(os.path.join(out, "build.ninja")):
        subprocess.run(["cmake", "-S", src, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"],
                       check=True, stdout=subprocess.DEVNULL)
    proc = subprocess.run(["ninja", "-C", out, "-j4"] + TARGETS, capture_output=True, text=True)
    return proc.returncode == 0, proc.stdout[-3000:] + proc.stderr[-3000:]


def first_failure(out, seeds, cases, jobs):
    args = [sys.executable, os.path.join(HERE, "sync_fuzz.py"), out, "--jobs", str(jobs), "--quiet",
            "--first-failure"]
    if seeds:
        args += ["--seeds", seeds]
    for c in cases:
        args += ["--case", c]
    proc = subprocess.run(args, capture_output=True, text=True)
    failed = re.findall(r"^FAIL (.+)$", proc.stdout, re.M)
    if failed:
        return failed[0]
    if proc.returncode != 0:
        return f"the test itself failed: {proc.stdout[-500:]} {proc.stderr[-500:]}"
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(), "zentik-sync-mutants"))
    p.add_argument("--only", default="", help="names (or their start) of the faults to try, comma separated")
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--cases", help="only the fixed cases whose file name holds this text")
    p.add_argument("--patch", help="a patch (of the tree's root) applied to the copy first, e.g. work not yet merged")
    p.add_argument("--seeds", help="seeds in place of the CI set's (\"none\": the fixed cases only)")
    opts = p.parse_args()
    src, out = os.path.join(opts.scratch, "src"), os.path.join(opts.scratch, "build")
    os.makedirs(src, exist_ok=True)
    refresh_copy(src)
    if opts.patch:
        subprocess.run(["git", "apply", os.path.abspath(opts.patch)], cwd=src, check=True)
    seeds, cases = ci_set()
    seeds = opts.seeds or seeds
    seeds = "" if seeds == "none" else seeds
    if opts.cases:
        cases = [c for c in cases if opts.cases in os.path.basename(c)]
    ok, log = build(src, out)
    if not ok:
        print("the unchanged copy does not build:\n" + log)
        return 2
    broken = first_failure(out, seeds, cases, opts.jobs)
    if broken:
        print(f"the unchanged copy fails already ({broken}): nothing to measure")
        return 2
    wanted = [w.strip() for w in opts.only.split(",") if w.strip()]
    rows = []
    for name, rel, *pairs in MUTANTS:
        if wanted and not any(name.startswith(w) for w in wanted):
            continue
        path = os.path.join(src, rel)
        with open(path) as f:
            original = f.read()
        found = [(t, r) for t, r in zip(pairs[::2], pairs[1::2]) if original.count(t) == 1]
        if not found:
            rows.append((name, f"TEXT NOT FOUND ONCE in {rel}: mend the table"))
            print(f"{name:48} {rows[-1][1]}", flush=True)
            continue
        text, replacement = found[0]
        try:
            with open(path, "w") as f:
                f.write(original.replace(text, replacement))
            ok, log = build(src, out)
            verdict = (f"caught by {first_failure(out, seeds, cases, opts.jobs) or 'NOTHING: NOT CAUGHT'}" if ok
                       else "does not build: " + log[-400:])
        finally:
            with open(path, "w") as f:
                f.write(original)
        rows.append((name, verdict))
        print(f"{name:48} {verdict}", flush=True)
    if opts.patch:
        subprocess.run(["git", "apply", "-R", os.path.abspath(opts.patch)], cwd=src, check=True)
    build(src, out)
    missed = [n for n, v in rows if "NOT CAUGHT" in v or "NOT FOUND" in v or "does not build" in v]
    print(f"{len(rows)} faults, {len(rows) - len(missed)} caught")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
