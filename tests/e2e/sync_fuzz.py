#!/usr/bin/env python3
"""The randomized test of the whole sync: seeded sequences of a user's actions
run through the real dispatcher in one long-running core (zentik-invoke-faults
--stdin, as the app keeps one process that pushes, retries and imports),
started again between some steps, at times in another zone (TZ), against the
fake Jira behind a proxy that misbehaves (fakes/fault_proxy.py). The faults
are drawn for each request as it arrives, with a fixed chance from the seed, so
every sequence meets lost answers, refusals, answers of 5xx after Jira stored
the change, unreadable 2xx answers, requests held before they are stored (a
second process acting meanwhile) and kills of the process after its request
left; the user's worklog is also changed or deleted in Jira's own pages. Notes
come from a table with blanks at either end, line breaks, CRLF and non-ASCII,
and alike notes; starts lie in several zones and near midnight; the sequence's
Jira keeps a comment as sent, trims it, or keeps a line break as a hardBreak.
A step that ends by a signal the test did not send, or answers other than
{"ok":…} or {"error":…}, fails the sequence. After the faults stop, the user
sets right any worklog left on a mistyped issue, time passes, and one quiet
push (the stale push the app runs by itself) and one import run; then:

  - every local row is "synced" and holds its own Jira worklog carrying the
    row's last values (issue, start to the second, time spent, note: notes
    compared by their words, as a Jira that trims would give them back);
  - every worklog of the user on the touched issues is held by exactly one
    row; a row the user deleted is gone, and so is its worklog in Jira;
  - no row is lost, none appears that the user did not make;
  - a worklog the user added in Jira stays as made, unless it was made
    alike a row that Jira did not hold yet: for the app it is then that
    row's unanswered post (same author, start, length and note), which the
    row may take and then change, move or delete with itself;
  - no edit the user made is lost: each row's values are those its last
    accepted edit left, or those of a later edit that failed (a failed
    edit may or may not have reached Jira), or of a change made in Jira;
  - a further push and import, in a process started again, change nothing.

A sequence is a list of the user's intents (create, duplicate, edit the note,
length, start or issue, delete, push one, push a day, the stale push, import,
time passes, two at once, a change in Jira) made from the seed alone; the
command each intent runs is chosen when it runs, from the row's status, as the
interface chooses it (a synced row is edited, moved and deleted in Jira,
another one locally). A sequence that breaks an invariant is written out as a
case file (--save DIR), with each fault it met named by the request it hit,
which --case replays: that is how a found sequence becomes a fixed test
(tests/e2e/sync_fuzz_cases/). A step of a fixed case may also name the answer
it must get ("expect": "ok" or "error") and values its row must then hold
("expect_row") or a row that must be gone ("expect_gone"), for faults the next import heals. A seeded sequence that fails while some issue
answers 404, and passes when replayed with the same faults but no such 404, is
named as the accepted 404 class (a 404 read as "nothing there") and not
counted as failed. At the end the run counts what its sequences met (faults by
kind, kills, restarts, zone changes, changes in Jira).

    sync_fuzz.py BUILD_DIR [--seeds A-B] [--jobs N] [--case FILE]... [--save DIR] [--shrink]
                 [--first-failure] [--verbose] [--quiet]
"""
import argparse
import base64
import collections
import ctypes
import datetime as dt
import json
import multiprocessing
import multiprocessing.pool
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakes"))
from fault_proxy import FaultProxy  # noqa: E402

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def dies_with_parent():
    """For a child process: it ends when the process that started it does
    (a run stopped at its first failure leaves no fake or core behind)."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


ME = "5b10ac8d82e05b22cc7d4ef5"
OTHER = "712020:0c9d1e5f-colleague"
EMAIL = "mia@example.com"
TOKEN = "s3cret-token"
AUTH = "Basic " + base64.b64encode(f"{EMAIL}:{TOKEN}".encode()).decode()

ISSUES = ["ABC-1", "ABC-2", "ABC-3"]
MISSING = "ABC-9"  # a mistyped key: no such issue in Jira
DAYS = ["2024-03-05", "2024-03-06"]
# The import that ends a sequence reaches a day beyond either end: a start
# written in a far zone can be filed on the day before or after.
WIDE = {"dateFrom": "2024-03-04", "dateTo": "2024-03-07"}
# Starts: whole minutes, a timer's start with milliseconds, and late and early
# ones that lie on another day in another zone; offsets of several zones.
TIMES = ["09:00:00", "10:00:00", "11:30:00", "09:00:00.437", "23:30:00", "00:15:00"]
OFFSETS = ["+01:00"] * 3 + ["-05:00", "+05:30", "+13:00", "Z"]
LENGTHS = [1500, 1800, 1530, 3600]
# The zone of the process (TZ), changed at some restarts.
ZONES = ["Europe/Berlin", "America/New_York", "Asia/Kolkata", "Pacific/Auckland", "UTC"]
# Notes as users and calendars write them: blanks at either end, line breaks,
# CRLF, only blanks, empty, non-ASCII; alike ones (drawn more than once).
NOTES = ["meeting ", "  standup  ", " x", "x ", "x", "x\n", "   ", "", "two\nlines", "a\r\nb", "fixed the bug\n",
         "Überstunden – café ☕", "🎉 release\n\nnotes", "naïve\ttab", "\n lead"]
# How the Jira of a sequence stores a comment (see fakes/fault_proxy.py).
STYLES = ["as-sent", "trims", "hardbreaks"]
# Faults drawn for each request as it arrives: a change (POST, PUT, DELETE)
# meets one with CHANGE_CHANCE, a read with READ_CHANCE.
CHANGE_CHANCE = 0.7
READ_CHANCE = 0.06
CHANGE_FAULTS = (["drop"] * 5 + ["e400"] * 2 + ["e403", "s502"] + ["s504"] * 2 + ["kill"] * 3
                 + ["e500", "e503", "cut", "hold", "garble", "slow"])
READ_FAULTS = ["drop", "cut", "e500", "e503", "s502", "kill", "garble"]
SEED_NOTE = "seed note"
FIELDS = {"issue": 0, "start": 1, "length": 2, "note": 3}


# --- the sequence, from the seed alone --------------------------------------

def start_text(day, time_of_day, offset="+01:00"):
    return f"{day}T{time_of_day}{offset}"


def generate(seed):
    rng = random.Random(seed)
    rows = 1  # row 0: the user's worklog already in Jira, brought in by the first import
    notes = [0]
    actions = []

    def note():
        if rng.random() < 0.5:
            return rng.choice(NOTES)
        notes[0] += 1
        return f"s{seed}-n{notes[0]}"

    def start():
        return start_text(rng.choice(DAYS), rng.choice(TIMES), rng.choice(OFFSETS))

    def issue():
        return MISSING if rng.random() < 0.1 else rng.choice(ISSUES)

    def faults():
        out = {}
        if rng.random() < 0.1:
            out["kill_after"] = rng.randint(1, 6)
        if rng.random() < 0.06:
            out["missing"] = [rng.choice(ISSUES)]
        return out

    def row():
        return rng.randrange(rows)

    def edit():
        field = rng.choice(["note", "note", "length", "start", "issue", "issue"])
        value = {"note": note, "length": lambda: rng.choice(LENGTHS), "start": start, "issue": issue}[field]()
        return {"do": "edit", "row": row(), "field": field, "value": value}

    def networked():
        kind = rng.choices(["push_one", "push_day", "push_stale", "import", "edit", "delete"],
                           [4, 3, 2.5, 1.5, 3, 1])[0]
        if kind == "push_one":
            return {"do": "push_one", "row": row()}
        if kind == "push_day":
            # The day a row is listed under, in the zone of the process then.
            return {"do": "push_day", "row": row()}
        if kind == "push_stale":
            # The app's own push of what nobody touched for an hour, after an hour.
            return {"do": "push_stale", "aged": True}
        if kind == "import":
            return {"do": "import", "day": rng.choice(DAYS + ["both"])}
        if kind == "edit":
            return edit()
        return {"do": "delete", "row": row()}

    for n in range(rng.randint(12, 18)):
        kind = rng.choices(["create", "duplicate", "net", "time_passes", "together", "in_jira"],
                           [3 if rows < 7 else 0, 2 if rows < 8 else 0, 12, 1, 1.5, 1])[0]
        if n < 2:
            kind = "create" if n == 0 or rng.random() < 0.5 else "duplicate"
        if kind == "create":
            action = {"do": "create", "issue": issue(), "start": start(), "length": rng.choice(LENGTHS),
                      "note": note()}
            rows += 1
        elif kind == "duplicate":
            action = {"do": "duplicate", "row": row(), "note": note() if rng.random() < 0.6 else None}
            rows += 1
        elif kind == "time_passes":
            action = {"do": "time_passes"}
        elif kind == "in_jira":
            # The worklog changed or deleted in Jira's own pages.
            field = rng.choice(["note", "note", "length", "delete", "add"])
            action = {"do": "in_jira", "row": row(), "field": field,
                      "value": note() if field == "note" else rng.choice(LENGTHS) if field == "length" else None}
        elif kind == "together":
            first = networked()
            second = rng.choice([{"do": "push_stale"}, {"do": "push_one", "row": first.get("row", row())},
                                 {"do": "import", "day": "both"}, {"do": "push_day", "day": rng.choice(DAYS)}])
            action = {"do": "together", "first": first, "second": second}
        else:
            action = networked()
        if action["do"] not in ("create", "duplicate", "time_passes", "in_jira"):
            action["faults"] = faults()
            if action["do"] == "together":
                # The changes are answered slowly, so that the two overlap.
                action["faults"]["slow_changes"] = True
        if n and rng.random() < 0.25:
            # The app is closed and started again, at times in another zone.
            action["restart"] = rng.choice(ZONES) if rng.random() < 0.5 else "same"
        actions.append(action)
    return {"seed": seed, "draw": True, "style": rng.choice(STYLES), "zone": rng.choice(ZONES),
            "one_process": True, "actions": actions}


# --- values ------------------------------------------------------------------

def instant(text):
    """Epoch seconds (floored) of an RFC 3339 start or Jira's form."""
    text = re.sub(r"([+-]\d\d)(\d\d)$", r"\1:\2", text.replace("Z", "+00:00"))
    return int(dt.datetime.fromisoformat(text).timestamp() // 1)


def jira_seconds(length):
    length = max(length, 1)
    return (length + 59) // 60 * 60


def same_note(note):
    """A note as both sides compare it: a Jira may trim it and keep a line
    break as a hardBreak, so only the words and their order count."""
    return " ".join((note or "").split())


# What became of a request, in the proxy's log, when its answer did not tell
# the app whether Jira stored it.
UNANSWERED = ("drop", "cut", "e500", "e503", "s502", "s504", "garble", "kill")


def values(issue, start, length, note):
    return (issue, instant(start), jira_seconds(length), same_note(note))


def with_change(t, field, value):
    t = list(t)
    if field == "start":
        value = instant(value)
    elif field == "length":
        value = jira_seconds(value)
    elif field == "note":
        value = same_note(value)
    t[FIELDS[field]] = value
    return tuple(t)


def show(t):
    issue, start, seconds, note = t
    return f"{issue} {dt.datetime.fromtimestamp(start, dt.timezone.utc):%m-%d %H:%M:%S}Z {seconds}s {note!r}"


def adf_text(node):
    if not isinstance(node, dict):
        return ""
    if node.get("type") == "text":
        return node.get("text", "")
    if node.get("type") == "hardBreak":
        return "\n"
    parts = [adf_text(c) for c in node.get("content", [])]
    return ("\n" if node.get("type") == "doc" else "").join(parts)


# --- one sequence ------------------------------------------------------------

def answer_problem(answer):
    """Why a reply line is not one of the tool's two shapes, or None."""
    if not isinstance(answer, dict):
        return "not a JSON object"
    if set(answer) == {"ok"}:
        return None
    if "error" in answer and isinstance(answer["error"], str) and set(answer) <= {"error", "code"}:
        return None
    return "neither {\"ok\":…} nor {\"error\":…}"


class Core:
    """One long-running core (zentik-invoke-faults --stdin), as the app keeps
    one: commands go in one a line, each answered with one line."""

    def __init__(self, seq, zone):
        self.seq = seq
        self.zone = zone
        self.ours = False  # the test ended it (a kill it planned)
        self.busy = False  # a command sent, its answer not yet read
        seq.started += 1
        self.err = open(os.path.join(seq.work, f"core-{seq.started}.err"), "w")
        self.proc = subprocess.Popen(
            [os.path.join(seq.build, "zentik-invoke-faults"), "--data-dir", seq.data, "--memory-keyring",
             "--error-codes", "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err, text=True,
            env=dict(os.environ, TZ=zone), preexec_fn=dies_with_parent)
        config = {"baseUrl": seq.proxy.url, "email": EMAIL, "apiToken": TOKEN}
        answer = self.call("settings_save_jira_config", config)
        if "ok" not in answer:
            raise RuntimeError(f"the core did not take the connection: {answer}")

    def kill(self):
        self.ours = True
        try:
            os.kill(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        # Gone before the next step asks whether it is alive.
        self.proc.wait(timeout=240)

    @property
    def alive(self):
        return self.proc.poll() is None

    def send(self, command, args, kill_after=None):
        line = {"command": command, "args": args}
        self.busy = True
        if kill_after:
            line["killAfterRequest"] = str(kill_after)
            self.ours = True  # a kill the test planned, if it comes
        try:
            self.proc.stdin.write(json.dumps(line) + "\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def receive(self, command):
        text = self.proc.stdout.readline()
        self.busy = False
        if not text:
            rc = self.proc.wait(timeout=240)
            if rc == -signal.SIGKILL and self.ours:
                self.seq.met["kills"] += 1
                return {"killed": True}
            self.seq.violations.append(f"{command} ended the process without an answer: "
                                       f"{'signal ' + str(-rc) if rc < 0 else 'exit ' + str(rc)}")
            return {"crashed": rc}
        self.ours = False
        try:
            answer = json.loads(text)
        except ValueError:
            answer = text
        problem = answer_problem(answer)
        if problem:
            self.seq.violations.append(f"{command} answered {text.strip()!r}: {problem}")
            return {"crashed": text}
        return answer

    def call(self, command, args, kill_after=None):
        self.send(command, args, kill_after)
        return self.receive(command)

    def close(self):
        if self.alive:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            rc = self.proc.wait(timeout=240)
            if rc != 0 and not (rc == -signal.SIGKILL and self.ours):
                self.seq.violations.append(f"the core ended with {rc} when closed")
        self.err.close()


class Sequence:
    def __init__(self, build, case, verbose):
        self.build = build
        self.case = case
        self.verbose = verbose
        # In memory where the machine has it: the steps' many small commits then cost no disk syncs.
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        self.work = tempfile.mkdtemp(prefix="sync-fuzz-", dir=shm)
        self.data = os.path.join(self.work, "data")
        self.db = os.path.join(self.data, "jira-tracker.db")
        self.transcript = []
        self.logs = {}  # step -> the proxy's log of it: (N, "METHOD /PATH#K", what became of it)
        self.violations = []
        self.rows = {}  # ordinal -> {"id", "allowed": set of values, "deleted": None | "yes" | "maybe"}
        self.by_hand = []  # the values of each worklog the user added in Jira's own pages
        self.taken_by_hand = []  # (Jira id, row id, values) of those made alike a row Jira did not hold yet
        self.jira = None
        self.proxy = None
        self.core = None
        self.other = None  # a second process beside the core, while it runs
        self.other_killed = False
        self.armed = (None, (), False, False)
        self.started = 0
        self.met = collections.Counter()  # what the sequence met: faults by kind, restarts, zone changes, …
        self.one_process = case.get("one_process", False)
        self.zone = case.get("zone", "Europe/Berlin")
        seed = case.get("seed", 0)
        self.draws = random.Random(f"faults-{seed}") if case.get("draw") else None

    # Partners and processes.

    def start(self):
        port_file = os.path.join(self.work, "jira.port")
        self.jira = subprocess.Popen(
            [os.path.join(self.build, "fake-jira-server"), "--port-file", port_file, "--log",
             os.path.join(self.work, "jira.jsonl"), "--expect-auth", AUTH, "--account-id", ME,
             "--user", f"{OTHER}|Ola Nordmann", "--issue", "ABC-1", "--issue", "ABC-2", "--issue", "ABC-3",
             "--worklog", f"ABC-1,{ME},2024-03-05T08:00:00.000+0100,1800,{SEED_NOTE}",
             "--worklog", f"ABC-1,{OTHER},2024-03-05T08:30:00.000+0100,3600,their note"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=dies_with_parent)
        for _ in range(400):
            if os.path.exists(port_file):
                break
            time.sleep(0.025)
        with open(port_file) as f:
            self.jira_url = f"http://127.0.0.1:{f.read().strip()}"
        self.proxy = FaultProxy(self.jira_url)
        self.proxy.style = self.case.get("style", "as-sent")
        os.makedirs(self.data)

    def stop(self):
        if self.core:
            self.core.close()
        if self.proxy:
            self.proxy.close()
        if self.jira:
            self.jira.send_signal(signal.SIGTERM)
            try:
                self.jira.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.jira.kill()
                self.jira.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def command_line(self, command, args, kill_after=None):
        """A second process beside the core: one command, then it ends."""
        line = [os.path.join(self.build, "zentik-invoke-faults"), "--data-dir", self.data, "--memory-keyring",
                "--error-codes"]
        if kill_after:
            line += ["--kill-after-request", str(kill_after)]
        config = {"baseUrl": self.proxy.url, "email": EMAIL, "apiToken": TOKEN}
        return line + ["settings_save_jira_config", json.dumps(config), "--then", command, json.dumps(args)]

    def outcome(self, command, proc_rc, stdout, kill_after):
        lines = [l for l in stdout.splitlines() if l.strip()]
        if proc_rc == -signal.SIGKILL and (kill_after or self.other_killed):
            self.met["kills"] += 1
            return {"killed": True}
        if len(lines) != 2 or proc_rc < 0:
            self.violations.append(f"{command} in a second process ended with {proc_rc}, answering {lines}")
            return {"crashed": proc_rc}
        answer = json.loads(lines[1])
        problem = answer_problem(answer)
        if problem:
            self.violations.append(f"{command} in a second process answered {lines[1]!r}: {problem}")
            return {"crashed": lines[1]}
        return answer

    def draw(self, method):
        """The fault a request meets as it arrives, if any."""
        chance, kinds = (READ_CHANCE, READ_FAULTS) if method == "GET" else (CHANGE_CHANCE, CHANGE_FAULTS)
        return self.draws.choice(kinds) if self.draws.random() < chance else None

    def arm(self, plan=None, missing=(), slow_changes=False, draw=False):
        self.armed = (plan, missing, slow_changes, draw)
        self.proxy.arm(plan, missing, slow_changes, self.draw if draw and self.draws else None, self.kill_client)

    def kill_client(self):
        """The process whose request met a "kill": the core while it waits for
        an answer, else the second process beside it while that runs."""
        other = self.other
        if self.core and self.core.busy or other is None or other.poll() is not None:
            self.core.kill()
            return
        self.other_killed = True
        try:
            other.kill()
        except ProcessLookupError:
            pass

    def restart(self, zone=None):
        """The app closed and started again (in ZONE when given)."""
        if self.core:
            self.core.close()
            self.met["restarts"] += 1
        if zone and zone != "same" and zone != self.zone:
            self.zone = zone
            self.met["zone changes"] += 1
        armed = self.armed
        self.proxy.arm()  # the start itself meets no fault
        self.core = Core(self, self.zone)
        self.arm(*armed)

    def invoke(self, command, args, kill_after=None):
        if not self.core or not self.core.alive:
            self.restart()
        return self.core.call(command, args, kill_after)

    # The local database, read and aged between steps.

    def db_rows(self):
        if not os.path.exists(self.db):
            return {}
        conn = sqlite3.connect(self.db, timeout=30)
        conn.row_factory = sqlite3.Row
        try:
            return {r["id"]: dict(r) for r in conn.execute("SELECT * FROM worklogs")}
        finally:
            conn.close()

    def time_passes(self):
        """Two hours pass: every stamp the rows keep of when they were changed,
        created, sent or claimed moves two hours back."""
        conn = sqlite3.connect(self.db, timeout=30)
        try:
            columns = [r[1] for r in conn.execute("PRAGMA table_info(worklogs)")]
            for c in columns:
                if c.endswith("_at") and c not in ("started_at", "jira_updated_at", "sent_started_at"):
                    conn.execute(f"UPDATE worklogs SET {c} = datetime({c}, '-2 hours') "
                                 f"WHERE {c} GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] *'")
            conn.commit()
        finally:
            conn.close()

    def jira_worklogs(self):
        out = {}
        for issue in ISSUES:
            req = urllib.request.Request(f"{self.jira_url}/rest/api/3/issue/{issue}/worklog",
                                         headers={"Authorization": AUTH, "Accept": "application/json"})
            for w in json.load(urllib.request.urlopen(req, timeout=30))["worklogs"]:
                w["issue"] = issue
                out[w["id"]] = w
        return out

    # Intents.

    def row_id(self, ordinal):
        r = self.rows.get(ordinal)
        return r["id"] if r else None

    def resolve(self, action):
        """The command the interface would run for this intent now, or None."""
        do = action["do"]
        if do == "push_day" and "day" in action:
            return "jira_push_all_pending", {"date": action["day"]}
        if do == "push_stale":
            return "jira_push_pending_stale", {"olderThanHours": 1}
        if do == "import":
            if action["day"] == "both":
                return "jira_import_worklogs_range", {"dateFrom": DAYS[0], "dateTo": DAYS[-1]}
            return "jira_import_worklogs", {"date": action["day"]}
        rid = self.row_id(action["row"])
        row = self.db_rows().get(rid) if rid is not None else None
        if row is None:
            return None
        if do == "push_day":
            return "jira_push_all_pending", {"date": row["started_date"]}
        synced = row["sync_status"] == "synced"
        if do == "push_one":
            return None if synced else ("jira_push_worklog", {"worklogId": rid})
        if do == "delete":
            return ("jira_delete_worklog", {"worklogId": rid}) if synced else ("delete_worklog", {"id": rid})
        if do == "edit":
            field, value = action["field"], action["value"]
            if field == "issue":
                if value == row["issue_key"]:
                    return None
                if synced:
                    return "jira_move_worklog", {"worklogId": rid, "newIssueKey": value}
                return "update_worklog", {"id": rid, "issueKey": value}
            name = {"note": "description", "length": "durationSeconds", "start": "startedAt"}[field]
            if synced:
                return "jira_update_worklog", {"worklogId": rid, name: value}
            return "update_worklog", {"id": rid, name: value}
        raise ValueError(do)

    def settle_model(self, action, result):
        """What the user may expect of the row after the intent's answer."""
        do = action["do"]
        if do not in ("edit", "delete") or result is None:
            return
        row = self.rows[action["row"]]
        accepted = "ok" in result
        if do == "delete":
            row["deleted"] = "yes" if accepted else (row["deleted"] or "maybe")
            return
        changed = {with_change(t, action["field"], action["value"]) for t in row["allowed"]}
        row["allowed"] = changed if accepted else row["allowed"] | changed

    def note(self, text):
        self.transcript.append(text)
        if self.verbose:
            print(text, flush=True)

    def create(self, issue, start, length, note):
        args = {"issueKey": issue, "startedAt": start, "durationSeconds": length, "description": note}
        result = self.invoke("create_worklog", args)
        if "ok" not in result:
            raise RuntimeError(f"create_worklog failed: {result}")
        self.rows[len(self.rows)] = {"id": result["ok"]["id"], "allowed": {values(issue, start, length, note)},
                                     "deleted": None}
        return result

    def step(self, i, action):
        do = action["do"]
        faults = action.get("faults", {})
        plan = faults.get("plan", {})
        if not self.one_process and do not in ("time_passes", "in_jira"):
            self.restart()  # a case of one process a step
        elif action.get("restart"):
            self.restart(action["restart"])
            self.note(f"#{i} the app starts again in {self.zone}")
        self.arm(plan, faults.get("missing", ()), draw=do not in ("create", "duplicate"))
        if do == "create":
            result = self.create(action["issue"], action["start"], action["length"], action["note"])
            self.note(f"#{i} create {action['issue']} {action['start']} {action['length']} {action['note']!r}"
                      f" -> row {len(self.rows) - 1} (id {result['ok']['id']})")
            return
        if do == "duplicate":
            source = self.rows.get(action["row"])
            row = self.db_rows().get(source["id"]) if source else None
            if row is None:
                self.note(f"#{i} duplicate row {action['row']}: gone, skipped")
                self.rows[len(self.rows)] = None
                return
            note = action["note"] if action["note"] is not None else row["description"]
            result = self.create(row["issue_key"], row["started_at"], row["duration_seconds"], note)
            self.note(f"#{i} duplicate row {action['row']} as {note!r} -> row {len(self.rows) - 1}"
                      f" (id {result['ok']['id']})")
            return
        if do == "time_passes":
            self.time_passes()
            self.note(f"#{i} two hours pass")
            return
        if do == "in_jira":
            self.in_jira(i, action)
            return
        if do == "together":
            self.together(i, action, plan, faults)
            return
        if action.get("aged"):
            self.time_passes()
        resolved = self.resolve(action)
        if resolved is None:
            self.note(f"#{i} {json.dumps(action)}: nothing to do, skipped")
            return
        command, args = resolved
        result = self.invoke(command, args, faults.get("kill_after"))
        self.logs[i] = list(self.proxy.log)
        self.settle_model(action, result)
        self.note(f"#{i} {command} {json.dumps(args)} faults={json.dumps(faults)} -> {json.dumps(result)}"
                  f" | proxy {self.proxy.log}")
        # A fixed case may name the answer the user must get ("ok" or "error"):
        # an outcome the end state alone cannot show, as a change reported
        # failed that reached its goal and is healed by the next import.
        expected = action.get("expect")
        if expected and expected not in result:
            self.violations.append(f"#{i} {command} was answered {json.dumps(result)}, not {expected!r}")
        # ...or a row that must be gone by then (a delete sent again and done).
        gone = action.get("expect_gone")
        if gone is not None and self.db_rows().get(self.row_id(gone)) is not None:
            self.violations.append(f"#{i} row {gone} is still there")
        # ...or what the row must then hold, as an edit of unknown outcome kept.
        held = self.db_rows().get(self.row_id(action["row"])) if "row" in action else None
        for column, value in action.get("expect_row", {}).items():
            if held is None or held[column] != value:
                self.violations.append(f"#{i} row {action['row']} holds {column} = "
                                       f"{held and held[column]!r}, not {value!r}")

    def add_by_hand(self, i, row):
        """The user adds a worklog alike the row in Jira's own pages: the
        import brings it in as a row of its own, and nothing deletes it, unless
        the row takes it as the copy of its own unanswered post."""
        if row is None or row["issue_key"] == MISSING:
            self.note(f"#{i} add in Jira alike a row that is gone or on no issue: skipped")
            return
        started = dt.datetime.fromtimestamp(instant(row["started_at"]), dt.timezone.utc)
        body = {"started": started.strftime("%Y-%m-%dT%H:%M:%S.000+0000"),
                "timeSpentSeconds": jira_seconds(row["duration_seconds"])}
        if row["description"]:
            body["comment"] = {"type": "doc", "version": 1, "content": [
                {"type": "paragraph", "content": [{"type": "text", "text": row["description"]}]}]}
        req = urllib.request.Request(f"{self.jira_url}/rest/api/3/issue/{row['issue_key']}/worklog", method="POST",
                                     data=json.dumps(body).encode(),
                                     headers={"Authorization": AUTH, "Accept": "application/json",
                                              "Content-Type": "application/json"})
        added = json.load(urllib.request.urlopen(req, timeout=30))
        self.by_hand.append(values(row["issue_key"], body["started"], row["duration_seconds"], row["description"]))
        if not row["jira_worklog_id"]:
            self.taken_by_hand.append((str(added["id"]), row["id"], self.by_hand[-1]))
        self.met["added in Jira"] += 1
        self.note(f"#{i} added in Jira by hand: {row['issue_key']}/{added['id']} {json.dumps(body)}")

    def in_jira(self, i, action):
        """The user changes or deletes the worklog in Jira's own pages: only a
        row whose every change has reached Jira (an edit made in Jira between
        a lost answer and its retry is not recognised, an accepted limit)."""
        r = self.rows.get(action["row"])
        row = self.db_rows().get(r["id"]) if r else None
        if action["field"] == "add":
            self.add_by_hand(i, row)
            return
        if (row is None or row["sync_status"] != "synced" or not row["jira_worklog_id"] or row["push_attempt_at"]
                or row["delete_sent_at"] or row["sent_issue_key"] or row["claim_owner"]):
            self.note(f"#{i} {json.dumps(action)}: not settled in Jira, skipped")
            return
        url = f"{self.jira_url}/rest/api/3/issue/{row['issue_key']}/worklog/{row['jira_worklog_id']}"
        if action["field"] == "delete":
            method, body = "DELETE", None
        elif action["field"] == "note":
            doc = {"type": "doc", "version": 1,
                   "content": [{"type": "paragraph", "content": [{"type": "text", "text": action["value"]}]}]}
            method, body = "PUT", {"comment": doc} if action["value"] else {"comment": None}
        else:
            method, body = "PUT", {"timeSpentSeconds": jira_seconds(action["value"])}
        req = urllib.request.Request(url, method=method, data=json.dumps(body).encode() if body else None,
                                     headers={"Authorization": AUTH, "Accept": "application/json",
                                              "Content-Type": "application/json"})
        try:
            urllib.request.urlopen(req, timeout=30).read()
        except urllib.error.HTTPError as e:
            self.note(f"#{i} in Jira {method} {url}: {e.code}, skipped")
            return
        self.met["edits in Jira" if method == "PUT" else "deletes in Jira"] += 1
        if method == "DELETE":
            r["deleted"] = r["deleted"] or "maybe"
            r["gone_in_jira"] = True
        else:
            r["allowed"] = r["allowed"] | {with_change(t, action["field"], action["value"]) for t in r["allowed"]}
        self.note(f"#{i} in Jira: {method} {row['issue_key']}/{row['jira_worklog_id']} {json.dumps(body)}")

    def together(self, i, action, plan, faults):
        # Every change is answered slowly, unless the plan says otherwise.
        self.arm(plan, faults.get("missing", ()), faults.get("slow_changes", False), draw=True)
        first, second = action["first"], action["second"]
        a, b = self.resolve(first), self.resolve(second)
        kill = faults.get("kill_after")
        results = [None, None]
        if a is not None:
            if not self.core or not self.core.alive:
                self.restart()
            self.core.send(*a, kill)
            time.sleep(0.15)
        other = None
        self.other_killed = False
        if b is not None:
            other = self.other = subprocess.Popen(self.command_line(*b), stdout=subprocess.PIPE,
                                                  stderr=subprocess.DEVNULL, text=True,
                                                  env=dict(os.environ, TZ=self.zone))
        if a is not None:
            results[0] = self.core.receive(a[0])
        if other is not None:
            out, _ = other.communicate(timeout=240)
            self.other = None
            results[1] = self.outcome(b[0], other.returncode, out, None)
        self.logs[i] = list(self.proxy.log)
        self.settle_model(first, results[0])
        self.settle_model(second, results[1])
        self.note(f"#{i} together {json.dumps(a)} -> {json.dumps(results[0])} | {json.dumps(b)} ->"
                  f" {json.dumps(results[1])} faults={json.dumps(faults)} | proxy {self.proxy.log}")

    # The sequence and its checks.

    def snapshot(self):
        """Rows and Jira's worklogs; a start by its instant and the day it is
        filed under (the text of the same instant may be written in the zone
        of the process that wrote it last)."""
        rows = {i: {**{k: r[k] for k in ("issue_key", "started_date", "duration_seconds", "description",
                                         "sync_status", "jira_worklog_id")}, "start": instant(r["started_at"])}
                for i, r in self.db_rows().items()}
        worklogs = {w_id: (w["issue"], w["started"], w["timeSpentSeconds"], adf_text(w.get("comment")))
                    for w_id, w in self.jira_worklogs().items()}
        return rows, worklogs

    def quiet(self, what, command, args):
        self.arm()
        result = self.invoke(command, args)
        self.note(f"quiet {what}: {command} {json.dumps(args)} -> {json.dumps(result)}")
        return result

    def quiet_push_and_import(self, what):
        """The stale push, then an import of every day, in one process (as the
        app runs them one after the other)."""
        self.arm()
        answers = [self.invoke("jira_push_pending_stale", {"olderThanHours": 1}),
                   self.invoke("jira_import_worklogs_range", WIDE)]
        self.note(f"quiet {what}: push and import -> {' | '.join(json.dumps(a) for a in answers)}")
        if any("ok" not in a and "error" not in a for a in answers):
            self.violations.append(f"the quiet {what} did not answer: {answers}")

    def quiet_import_settles_deletes(self):
        """An import of every day settles each row whose delete reached Jira
        without an answer: its worklog gone, the row goes, whether or not its
        issue is still listed."""
        self.quiet("import", "jira_import_worklogs_range", WIDE)
        jira = self.jira_worklogs()
        for rid, row in self.db_rows().items():
            if row["delete_sent_at"] and row["jira_worklog_id"] and row["jira_worklog_id"] not in jira:
                self.violations.append(f"row id {rid} ({row['issue_key']} {row['description']!r}) is still listed"
                                       f" ({row['sync_status']}) after an import, though its delete removed"
                                       f" Jira's {row['jira_worklog_id']}")

    def run(self):
        try:
            self.start()
            self.quiet("first import", "jira_import_worklogs_range", WIDE)
            first = [r for r in self.db_rows().values() if r["description"] == SEED_NOTE]
            if len(first) != 1:
                raise RuntimeError("the first import did not bring the user's worklog in")
            self.rows[0] = {"id": first[0]["id"], "deleted": None,
                            "allowed": {values("ABC-1", "2024-03-05T08:00:00+01:00", 1800, SEED_NOTE)}}
            for i, action in enumerate(self.case["actions"]):
                self.step(i, action)
            for log in self.logs.values():
                self.met.update(fault for _, _, fault in log if fault != "answered")
                self.met.update("reads sent" if route.startswith("GET") else "changes sent" for _, route, _ in log)
            # The faults stop; mistyped keys are set right; time passes.
            self.arm()
            for ordinal, r in self.rows.items():
                if not r:
                    continue
                row = self.db_rows().get(r["id"])
                if row and row["issue_key"] == MISSING:
                    fix = {"do": "edit", "row": ordinal, "field": "issue", "value": ISSUES[0]}
                    command, args = self.resolve(fix)
                    result = self.invoke(command, args)
                    self.settle_model(fix, result)
                    self.note(f"set right: {command} {json.dumps(args)} -> {json.dumps(result)}")
            self.time_passes()
            self.quiet_import_settles_deletes()
            self.time_passes()
            self.quiet_push_and_import("push and import")
            self.check()
            before = self.snapshot()
            self.time_passes()
            self.restart()
            self.quiet_push_and_import("push and import again")
            after = self.snapshot()
            if before != after:
                self.violations.append(f"not settled: a further push and import changed {diff(before, after)}")
        finally:
            self.stop()

    def check(self):
        v = self.violations
        rows = self.db_rows()
        jira = self.jira_worklogs()
        by_id = {r["id"]: (o, r) for o, r in self.rows.items() if r}
        by_hand = collections.Counter(self.by_hand)
        for rid, row in rows.items():
            made = values(row["issue_key"], row["started_at"], row["duration_seconds"], row["description"])
            if rid not in by_id and by_hand[made] > 0:
                by_hand[made] -= 1  # the import's row of a worklog the user added in Jira
            elif rid not in by_id:
                v.append(f"row id {rid} ({row['issue_key']} {row['started_at']} {row['description']!r},"
                         f" {row['sync_status']}, jira {row['jira_worklog_id']}) was never made by the user")
        for ordinal, r in self.rows.items():
            if not r:
                continue
            row = rows.get(r["id"])
            if row is None:
                if r["deleted"] is None:
                    v.append(f"row {ordinal} (id {r['id']}) is lost: the user never deleted it")
                continue
            if r["deleted"] == "yes":
                v.append(f"row {ordinal} (id {r['id']}) is back after the user deleted it")
            mine = values(row["issue_key"], row["started_at"], row["duration_seconds"], row["description"])
            written = re.match(r"(\d{4}-\d\d-\d\d)T[0-9:.]+([+-]\d\d:\d\d)$", row["started_at"])
            if written and written.group(2) not in ("+00:00", "-00:00") and row["started_date"] != written.group(1):
                v.append(f"row {ordinal} (id {r['id']}) starts {row['started_at']} but is filed under"
                         f" {row['started_date']}")
            if row["sync_status"] != "synced":
                v.append(f"row {ordinal} (id {r['id']}) is {row['sync_status']!r}: {row['sync_error']}")
            if row["delete_sent_at"]:
                v.append(f"row {ordinal} (id {r['id']}) is still being deleted after a quiet push and import")
            w = jira.get(row["jira_worklog_id"]) if row["jira_worklog_id"] else None
            if w is None:
                v.append(f"row {ordinal} (id {r['id']}) holds no Jira worklog (id {row['jira_worklog_id']})")
            else:
                theirs = (w["issue"], instant(w["started"]), w["timeSpentSeconds"],
                          same_note(adf_text(w.get("comment"))))
                if theirs != mine:
                    v.append(f"row {ordinal} (id {r['id']}) is [{show(mine)}] but Jira's {w['id']} is"
                             f" [{show(theirs)}]")
            if mine not in r["allowed"]:
                v.append(f"row {ordinal} (id {r['id']}) lost an edit: it is [{show(mine)}], the user's last"
                         f" edits leave {' or '.join('[' + show(t) + ']' for t in sorted(r['allowed']))}")
        held = {row["jira_worklog_id"] for row in rows.values() if row["jira_worklog_id"]}
        for w_id, w in jira.items():
            if w["author"]["accountId"] != ME:
                if adf_text(w.get("comment")) != "their note" or w["timeSpentSeconds"] != 3600:
                    v.append(f"a colleague's worklog {w_id} was changed")
                continue
            if w_id not in held:
                v.append(f"Jira's worklog {w_id} on {w['issue']} ({w['started']}, {w['timeSpentSeconds']}s,"
                         f" {adf_text(w.get('comment'))!r}) is held by no row")
        mine = collections.Counter((w["issue"], instant(w["started"]), w["timeSpentSeconds"],
                                    same_note(adf_text(w.get("comment"))))
                                   for w in jira.values() if w["author"]["accountId"] == ME)
        # A worklog made by hand alike a row whose post Jira has not answered
        # is, for the app, that post's copy (same author, start, length and
        # note): the row may take it, then change, move or delete it with itself.
        # It counts as kept when the row it was made alike holds it, when both
        # are gone by the user's delete, or when it is gone because that row
        # moved to another issue (a move deletes the row's copy where it was).
        # Only a post whose outcome the app could not know (no answer, or a
        # 5xx, or an answer it could not read) is searched for; after a
        # refusal nothing was stored and nothing may be taken.
        unanswered = {m.group(1) for log in self.logs.values() for _, request, what in log
                      if what in UNANSWERED and (m := re.match(r"POST /issue/([^/]+)/worklog#", request))}
        user_deleted = {r["id"] for r in self.rows.values() if r and r["deleted"]}
        for w_id, row_id, made in self.taken_by_hand:
            if made[0] not in unanswered:
                continue
            row = rows.get(row_id)
            w = jira.get(w_id)
            # Still as made, it is already counted among the user's worklogs.
            if w is not None and (w["issue"], instant(w["started"]), w["timeSpentSeconds"],
                                  same_note(adf_text(w.get("comment")))) == made:
                continue
            taken = row is not None and row["jira_worklog_id"] == w_id
            deleted_with_row = row is None and row_id in user_deleted and w is None
            moved_with_row = row is not None and w is None and row["issue_key"] != made[0]
            if taken or deleted_with_row or moved_with_row:
                mine[made] += 1
                self.met["a worklog made by hand taken as a post's copy"] += 1
        for made, n in collections.Counter(self.by_hand).items():
            if mine[made] < n:
                v.append(f"a worklog the user added in Jira is gone: [{show(made)}]")
        if len([w for w in jira.values() if w["author"]["accountId"] != ME]) != 1:
            v.append("a colleague's worklog is gone")


def diff(before, after):
    parts = []
    for name, a, b in (("rows", before[0], after[0]), ("Jira", before[1], after[1])):
        for k in sorted(set(a) | set(b), key=str):
            if a.get(k) != b.get(k):
                parts.append(f"{name} {k}: {a.get(k)} -> {b.get(k)}")
    return "; ".join(parts)


RUNNING = False  # this worker is in a sequence (it has fakes and files to end)


def run_case(args):
    global RUNNING
    RUNNING = True
    build, case, verbose = args
    seq = Sequence(build, case, verbose)
    try:
        seq.run()
    except Exception:  # a crash of the harness or the tool is a finding too
        seq.violations.append("the sequence could not be run: " + traceback.format_exc())
    RUNNING = False
    return case, seq.violations, seq.transcript, seq.logs, seq.met


PLAIN = ("answered", "missing")


def by_route(case, logs):
    """The case with each fault named by the request it hit (method, path,
    which one) instead of its place in the step or the draw that placed it,
    so that a replay hits the same request when the code sends others before
    it; faults that hit nothing go. Two processes at once keep the places."""
    out = json.loads(json.dumps(case))
    out["draw"] = False
    for i, a in enumerate(out["actions"]):
        f = a.get("faults")
        if f is None:
            continue
        log = logs.get(i, [])
        if a["do"] == "together":
            f["plan"] = {str(n): fault for n, _, fault in log if fault not in PLAIN + ("slow",)}
            continue
        f["plan"] = {route: fault for _, route, fault in log if fault not in PLAIN}
        named = {str(n): route for n, route, _ in log}
        kill = f.get("kill_after")
        if isinstance(kill, int):
            if str(kill) in named:
                f["kill_after"] = named[str(kill)]
            else:
                del f["kill_after"]
    return out


def only_with_404(build, case, logs):
    """Whether the sequence, which failed while some issue answered 404,
    passes when replayed with the same faults but no such 404."""
    if not any(fault == "missing" for log in logs.values() for _, _, fault in log):
        return False
    replay = by_route(case, logs)
    for a in replay["actions"]:
        a.get("faults", {}).pop("missing", None)
    _, v, _, _, _ = run_case((build, replay, False))
    return not v


def still_fails(build, case):
    _, v, _, _, _ = run_case((build, case, False))
    return v if v and not any(x.startswith("the sequence could not be run") for x in v) else None


def without(actions, k):
    """The actions without the k-th; a removed create or duplicate takes the
    intents on its row with it, and later rows move down one place."""
    makes = [i for i, a in enumerate(actions) if a["do"] in ("create", "duplicate")]
    if k not in makes:
        return actions[:k] + actions[k + 1:]
    ordinal = makes.index(k) + 1

    def refs(a):
        return [a] + ([a["first"], a["second"]] if a["do"] == "together" else [])

    out = []
    for i, a in enumerate(actions):
        if i == k or any(r.get("row") == ordinal for r in refs(a)):
            continue
        a = json.loads(json.dumps(a))
        for r in refs(a):
            if r.get("row", 0) > ordinal:
                r["row"] -= 1
        if a["do"] == "together":
            a["first"], a["second"] = refs(a)[1], refs(a)[2]
        out.append(a)
    return out


def shrink(build, case, violations):
    """A shorter sequence that still breaks an invariant: actions, then
    faults, left out one at a time while the sequence still fails (and runs)."""
    actions = case["actions"]
    changed = True
    while changed:
        changed = False
        for k in reversed(range(len(actions))):
            if actions[k]["do"] == "together":
                # Each of the two alone, with the step's faults.
                for part in ("first", "second"):
                    trial = json.loads(json.dumps(actions))
                    trial[k] = {**trial[k][part], "faults": {x: y for x, y in trial[k]["faults"].items()
                                                             if x != "slow_changes"}}
                    v = still_fails(build, {**case, "actions": trial})
                    if v:
                        actions, violations, changed = trial, v, True
                        break
            trial = without(actions, k)
            v = still_fails(build, {**case, "actions": trial})
            if v:
                actions, violations, changed = trial, v, True
        for k, a in enumerate(actions):
            f = a.get("faults", {})
            for key in [("plan", n) for n in list(f.get("plan", {}))] + [(x, None) for x in ("kill_after", "missing")
                                                                           if x in f]:
                trial = json.loads(json.dumps(actions))
                tf = trial[k]["faults"]
                if key[1] is None:
                    del tf[key[0]]
                else:
                    del tf["plan"][key[1]]
                v = still_fails(build, {**case, "actions": trial})
                if v:
                    actions, violations, changed = trial, v, True
                    break
    return {**case, "actions": actions}, violations


# What the faults are called in the count a run ends with.
MET_NAMES = {"drop": "lost answers", "e400": "refusals (4xx)", "e403": "refusals (4xx)",
             "e500": "5xx before Jira", "e503": "5xx before Jira", "s502": "5xx after storing",
             "s504": "5xx after storing", "kill": "kills after a request left", "kills": "processes killed",
             "hold": "requests held before storing", "garble": "unreadable 2xx", "cut": "requests cut before Jira",
             "slow": "slow answers", "missing": "answers of an issue's 404"}


def leave_cleanly():
    """A worker told to stop (--first-failure) ends its sequence's fakes and
    processes and removes its files on the way out."""
    # An idle worker ends at once: unwinding it while it waits for work can
    # hang on the pool's own locks and hold up the whole run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1) if RUNNING else os._exit(1))


def end_workers(pool):
    """Ends a pool's workers, at the end of the run or at its first failure.
    Pool.terminate, and the pool's own clean-up at exit, can wait for ever on
    the lock of its task queue, which an idle worker holds while it waits for
    work; so each worker is told to stop (a worker in a sequence first ends
    its fakes and removes its files), and killed if it does not."""
    # No worker is started in place of an ended one, and no more work is handed out.
    pool._worker_handler._state = multiprocessing.pool.TERMINATE
    pool._task_handler._state = multiprocessing.pool.TERMINATE
    pool._worker_handler.join(10)
    workers = list(pool._pool)
    for w in workers:
        w.terminate()
    for w in workers:
        w.join(60)
        if w.is_alive():
            w.kill()
            w.join()


def parse_seeds(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        elif part:
            out.append(int(part))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--seeds", default="", help="e.g. 1-200 or 3,17,40-60")
    p.add_argument("--case", action="append", default=[], help="a case file to replay (repeatable)")
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("--save", help="write each failing sequence here as a case file")
    p.add_argument("--shrink", action="store_true", help="shorten each failing sequence before saving it")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--quiet", action="store_true", help="only the failures and the count")
    p.add_argument("--first-failure", action="store_true", help="stop at the first sequence that fails")
    opts = p.parse_args()

    cases, skipped = [], 0
    for path in opts.case:
        with open(path) as f:
            case = json.load(f)
        case["file"] = os.path.basename(path)
        if case.get("disabled"):
            print(f"SKIP {case['file']}: {case['disabled']}")
            skipped += 1
            continue
        cases.append(case)
    cases += [generate(s) for s in parse_seeds(opts.seeds)]
    if not cases:
        p.error("give --seeds or --case")

    work = [(os.path.abspath(opts.build), c, opts.verbose) for c in cases]
    failed = 0
    started = time.monotonic()
    pool = multiprocessing.Pool(opts.jobs, initializer=leave_cleanly) if opts.jobs > 1 else None
    results = pool.imap_unordered(run_case, work) if pool else map(run_case, work)
    met = collections.Counter()
    accepted = 0
    for case, violations, transcript, logs, seen in results:
        met.update(seen)
        met["sequences"] += 1
        if met["sequences"] % 250 == 0:
            print(f"... {met['sequences']} sequences run, {failed} failed, {accepted} in the accepted 404 class,"
                  f" {time.monotonic() - started:.0f} s", flush=True)
        name = case.get("file") or f"seed {case['seed']}"
        if not violations:
            if not opts.quiet:
                print(f"PASS {name}", flush=True)
            continue
        if not case.get("file") and only_with_404(os.path.abspath(opts.build), case, logs):
            # Known limit, accepted: Jira's 404 for an issue the user cannot see
            # for a while is read as "nothing there".
            accepted += 1
            print(f"ACCEPTED {name}: fails only while an issue answers 404 (the accepted 404 class)", flush=True)
            continue
        failed += 1
        print(f"FAIL {name}", flush=True)
        for line in transcript:
            print("    " + line)
        for line in violations:
            print("  ! " + line, flush=True)
        if opts.shrink:
            case = by_route(case, logs)
            case, violations = shrink(os.path.abspath(opts.build), case, violations)
            _, _, transcript, logs, _ = run_case((os.path.abspath(opts.build), case, False))
            print(f"  shrunk to {len(case['actions'])} actions:")
            for line in transcript:
                print("    " + line)
            for line in violations:
                print("  ! " + line, flush=True)
        if opts.first_failure:
            break
        if opts.save:
            os.makedirs(opts.save, exist_ok=True)
            case = by_route(case, logs)
            with open(os.path.join(opts.save, f"seed-{case.get('seed', 'case')}.json"), "w") as f:
                json.dump({k: case[k] for k in ("seed", "style", "zone", "one_process", "actions") if k in case}, f,
                          indent=1, ensure_ascii=False)
    if pool:
        end_workers(pool)
    print(f"{len(cases)} sequences, {failed} failed, {accepted} in the accepted 404 class, {skipped} skipped,"
          f" {time.monotonic() - started:.0f} s")
    named = collections.Counter()
    for kind, n in met.items():
        named[MET_NAMES.get(kind, kind)] += n
    print("met: " + ", ".join(f"{kind} {n}" for kind, n in sorted(named.items(), key=lambda x: (-x[1], x[0]))))
    if pool:
        # The pool's own clean-up at exit waits on the locks of the workers
        # just ended: leave without it.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1 if failed else 0)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
