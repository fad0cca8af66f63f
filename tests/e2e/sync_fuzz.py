#!/usr/bin/env python3
"""The randomized test of the whole sync: seeded sequences of a user's actions
run through the real dispatcher (zentik-invoke-faults, one process a step)
against the fake Jira, behind a proxy that misbehaves at random (fakes/
fault_proxy.py), while the process is killed at random after a partner
request. After the faults stop, the user sets right any worklog left on a
mistyped issue, time passes, and one quiet push (the stale push the app runs by
itself) and one import run; then:

  - every local row is "synced" and holds its own Jira worklog carrying the
    row's last values (issue, start to the second, time spent, note);
  - every worklog of the user on the touched issues is held by exactly one
    row; a row the user deleted is gone, and so is its worklog in Jira;
  - no row is lost, none appears that the user did not make;
  - no edit the user made is lost: each row's values are those its last
    accepted edit left, or those of a later edit that failed (a failed
    edit may or may not have reached Jira);
  - a further push and import change nothing.

A sequence is a list of the user's intents (create, duplicate, edit the note,
length, start or issue, delete, push one, push a day, the stale push, import,
time passes, two at once) with the faults of each step, made from the seed
alone; the command each intent runs is chosen when it runs, from the row's
status, as the interface chooses it (a synced row is edited, moved and deleted
in Jira, another one locally). A sequence that breaks an invariant is written
out as a case file (--save DIR), which --case replays: that is how a found
sequence becomes a fixed test (tests/e2e/sync_fuzz_cases/).

    sync_fuzz.py BUILD_DIR [--seeds A-B] [--jobs N] [--case FILE]... [--save DIR] [--verbose]
"""
import argparse
import base64
import datetime as dt
import json
import multiprocessing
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
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakes"))
from fault_proxy import FaultProxy  # noqa: E402

ME = "5b10ac8d82e05b22cc7d4ef5"
OTHER = "712020:0c9d1e5f-colleague"
EMAIL = "mia@example.com"
TOKEN = "s3cret-token"
AUTH = "Basic " + base64.b64encode(f"{EMAIL}:{TOKEN}".encode()).decode()

ISSUES = ["ABC-1", "ABC-2", "ABC-3"]
MISSING = "ABC-9"  # a mistyped key: no such issue in Jira
DAYS = ["2024-03-05", "2024-03-06"]
# Starts: whole minutes, and a timer's start with milliseconds.
TIMES = ["09:00:00", "10:00:00", "11:30:00", "09:00:00.437"]
LENGTHS = [1500, 1800, 1530, 3600]
FAULTS = ["drop"] * 4 + ["cut", "e400", "e403"] + ["e500"] * 2 + ["e503", "slow"]
SEED_NOTE = "seed note"
FIELDS = {"issue": 0, "start": 1, "length": 2, "note": 3}


# --- the sequence, from the seed alone --------------------------------------

def start_text(day, time_of_day):
    return f"{day}T{time_of_day}+01:00"  # Europe/Berlin before the end of March


def generate(seed):
    rng = random.Random(seed)
    rows = 1  # row 0: the user's worklog already in Jira, brought in by the first import
    notes = [0]
    actions = []

    def note():
        notes[0] += 1
        return f"s{seed}-n{notes[0]}"

    def issue():
        return MISSING if rng.random() < 0.1 else rng.choice(ISSUES)

    def faults():
        plan = {str(n): rng.choice(FAULTS) for n in range(1, 9) if rng.random() < 0.18}
        out = {"plan": plan}
        if rng.random() < 0.2:
            out["kill_after"] = rng.randint(1, 6)
        if rng.random() < 0.06:
            out["missing"] = [rng.choice(ISSUES)]
        return out

    def row():
        return rng.randrange(rows)

    def edit():
        field = rng.choice(["note", "note", "length", "start", "issue", "issue"])
        value = {"note": note, "length": lambda: rng.choice(LENGTHS),
                 "start": lambda: start_text(rng.choice(DAYS), rng.choice(TIMES)), "issue": issue}[field]()
        return {"do": "edit", "row": row(), "field": field, "value": value}

    def networked():
        kind = rng.choices(["push_one", "push_day", "push_stale", "import", "edit", "delete"],
                           [4, 2, 1.5, 2, 3, 1])[0]
        if kind == "push_one":
            return {"do": "push_one", "row": row()}
        if kind == "push_day":
            return {"do": "push_day", "day": rng.choice(DAYS)}
        if kind == "push_stale":
            return {"do": "push_stale"}
        if kind == "import":
            return {"do": "import", "day": rng.choice(DAYS + ["both"])}
        if kind == "edit":
            return edit()
        return {"do": "delete", "row": row()}

    for n in range(rng.randint(5, 11)):
        kind = rng.choices(["create", "duplicate", "net", "time_passes", "together"],
                           [3 if rows < 6 else 0, 2 if rows < 7 else 0, 10, 1, 1])[0]
        if n < 2:
            kind = "create" if n == 0 or rng.random() < 0.5 else "duplicate"
        if kind == "create":
            action = {"do": "create", "issue": issue(), "start": start_text(rng.choice(DAYS), rng.choice(TIMES)),
                      "length": rng.choice(LENGTHS), "note": note()}
            rows += 1
        elif kind == "duplicate":
            action = {"do": "duplicate", "row": row(), "note": note() if rng.random() < 0.7 else None}
            rows += 1
        elif kind == "time_passes":
            action = {"do": "time_passes"}
        elif kind == "together":
            first = networked()
            second = rng.choice([{"do": "push_stale"}, {"do": "push_one", "row": first.get("row", row())},
                                 {"do": "import", "day": "both"}, {"do": "push_day", "day": rng.choice(DAYS)}])
            action = {"do": "together", "first": first, "second": second}
        else:
            action = networked()
        if action["do"] not in ("create", "duplicate", "time_passes"):
            action["faults"] = faults()
            if action["do"] == "together":
                # The changes are answered slowly, so that the two overlap.
                action["faults"]["slow_changes"] = True
        actions.append(action)
    return {"seed": seed, "actions": actions}


# --- values ------------------------------------------------------------------

def instant(text):
    """Epoch seconds (floored) of an RFC 3339 start or Jira's form."""
    text = re.sub(r"([+-]\d\d)(\d\d)$", r"\1:\2", text.replace("Z", "+00:00"))
    return int(dt.datetime.fromisoformat(text).timestamp() // 1)


def jira_seconds(length):
    length = max(length, 1)
    return (length + 59) // 60 * 60


def values(issue, start, length, note):
    return (issue, instant(start), jira_seconds(length), note)


def with_change(t, field, value):
    t = list(t)
    if field == "start":
        value = instant(value)
    elif field == "length":
        value = jira_seconds(value)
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
    parts = [adf_text(c) for c in node.get("content", [])]
    return ("\n" if node.get("type") == "doc" else "").join(parts)


# --- one sequence ------------------------------------------------------------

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
        self.jira = None
        self.proxy = None

    # Partners and processes.

    def start(self):
        port_file = os.path.join(self.work, "jira.port")
        self.jira = subprocess.Popen(
            [os.path.join(self.build, "fake-jira-server"), "--port-file", port_file, "--log",
             os.path.join(self.work, "jira.jsonl"), "--expect-auth", AUTH, "--account-id", ME,
             "--user", f"{OTHER}|Ola Nordmann", "--issue", "ABC-1", "--issue", "ABC-2", "--issue", "ABC-3",
             "--worklog", f"ABC-1,{ME},2024-03-05T08:00:00.000+0100,1800,{SEED_NOTE}",
             "--worklog", f"ABC-1,{OTHER},2024-03-05T08:30:00.000+0100,3600,their note"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(400):
            if os.path.exists(port_file):
                break
            time.sleep(0.025)
        with open(port_file) as f:
            self.jira_url = f"http://127.0.0.1:{f.read().strip()}"
        self.proxy = FaultProxy(self.jira_url)
        os.makedirs(self.data)

    def stop(self):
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
        line = [os.path.join(self.build, "zentik-invoke-faults"), "--data-dir", self.data, "--memory-keyring",
                "--error-codes"]
        if kill_after:
            line += ["--kill-after-request", str(kill_after)]
        config = {"baseUrl": self.proxy.url, "email": EMAIL, "apiToken": TOKEN}
        return line + ["settings_save_jira_config", json.dumps(config), "--then", command, json.dumps(args)]

    @staticmethod
    def outcome(proc_rc, stdout):
        lines = [l for l in stdout.splitlines() if l.strip()]
        if proc_rc == -signal.SIGKILL or len(lines) < 2:
            return {"killed": True} if proc_rc == -signal.SIGKILL else {"error": f"no answer (exit {proc_rc})"}
        return json.loads(lines[1])

    def invoke(self, command, args, kill_after=None):
        proc = subprocess.run(self.command_line(command, args, kill_after), capture_output=True, text=True,
                              timeout=240, env=dict(os.environ, TZ="Europe/Berlin"))
        return self.outcome(proc.returncode, proc.stdout)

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
        if do == "push_day":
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
        self.proxy.arm(plan, faults.get("missing", ()))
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
        if do == "together":
            self.together(i, action, plan, faults)
            return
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

    def together(self, i, action, plan, faults):
        # Every change is answered slowly, unless the plan says otherwise.
        self.proxy.arm(plan, faults.get("missing", ()), faults.get("slow_changes", False))
        first, second = action["first"], action["second"]
        a, b = self.resolve(first), self.resolve(second)
        env = dict(os.environ, TZ="Europe/Berlin")
        procs = []
        for resolved, kill in ((a, faults.get("kill_after")), (b, None)):
            if resolved is None:
                procs.append(None)
                continue
            procs.append(subprocess.Popen(self.command_line(*resolved, kill_after=kill), stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True, env=env))
            time.sleep(0.15)
        results = []
        for p in procs:
            if p is None:
                results.append(None)
                continue
            out, _ = p.communicate(timeout=240)
            results.append(self.outcome(p.returncode, out))
        self.logs[i] = list(self.proxy.log)
        self.settle_model(first, results[0])
        self.settle_model(second, results[1])
        self.note(f"#{i} together {json.dumps(a)} -> {json.dumps(results[0])} | {json.dumps(b)} ->"
                  f" {json.dumps(results[1])} faults={json.dumps(faults)} | proxy {self.proxy.log}")

    # The sequence and its checks.

    def snapshot(self):
        rows = {i: {k: r[k] for k in ("issue_key", "started_at", "duration_seconds", "description", "sync_status",
                                       "jira_worklog_id")} for i, r in self.db_rows().items()}
        worklogs = {w_id: (w["issue"], w["started"], w["timeSpentSeconds"], adf_text(w.get("comment")))
                    for w_id, w in self.jira_worklogs().items()}
        return rows, worklogs

    def quiet(self, what, command, args):
        self.proxy.arm()
        result = self.invoke(command, args)
        self.note(f"quiet {what}: {command} {json.dumps(args)} -> {json.dumps(result)}")
        return result

    def quiet_push_and_import(self, what):
        """The stale push, then an import of both days, in one process (as the
        app runs them one after the other)."""
        self.proxy.arm()
        push = ["jira_push_pending_stale", json.dumps({"olderThanHours": 1})]
        range_ = {"dateFrom": DAYS[0], "dateTo": DAYS[-1]}
        line = self.command_line("jira_import_worklogs_range", range_)
        at = line.index("--then") + 1
        line[at:at] = push + ["--then"]
        proc = subprocess.run(line, capture_output=True, text=True, timeout=240,
                              env=dict(os.environ, TZ="Europe/Berlin"))
        answers = [l for l in proc.stdout.splitlines() if l.strip()][1:]
        self.note(f"quiet {what}: push and import -> {' | '.join(answers)} (exit {proc.returncode})")
        if len(answers) != 2:
            self.violations.append(f"the quiet {what} did not answer: exit {proc.returncode}, {proc.stderr[-500:]}")

    def run(self):
        self.start()
        try:
            self.quiet("first import", "jira_import_worklogs_range", {"dateFrom": DAYS[0], "dateTo": DAYS[-1]})
            first = [r for r in self.db_rows().values() if r["description"] == SEED_NOTE]
            if len(first) != 1:
                raise RuntimeError("the first import did not bring the user's worklog in")
            self.rows[0] = {"id": first[0]["id"], "deleted": None,
                            "allowed": {values("ABC-1", "2024-03-05T08:00:00+01:00", 1800, SEED_NOTE)}}
            for i, action in enumerate(self.case["actions"]):
                self.step(i, action)
            # The faults stop; mistyped keys are set right; time passes.
            self.proxy.arm()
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
            self.quiet_push_and_import("push and import")
            self.check()
            before = self.snapshot()
            self.time_passes()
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
        for rid, row in rows.items():
            if rid not in by_id:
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
            if row["sync_status"] != "synced":
                v.append(f"row {ordinal} (id {r['id']}) is {row['sync_status']!r}: {row['sync_error']}")
            w = jira.get(row["jira_worklog_id"]) if row["jira_worklog_id"] else None
            if w is None:
                v.append(f"row {ordinal} (id {r['id']}) holds no Jira worklog (id {row['jira_worklog_id']})")
            else:
                theirs = (w["issue"], instant(w["started"]), w["timeSpentSeconds"], adf_text(w.get("comment")))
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
        if len([w for w in jira.values() if w["author"]["accountId"] != ME]) != 1:
            v.append("a colleague's worklog is gone")


def diff(before, after):
    parts = []
    for name, a, b in (("rows", before[0], after[0]), ("Jira", before[1], after[1])):
        for k in sorted(set(a) | set(b), key=str):
            if a.get(k) != b.get(k):
                parts.append(f"{name} {k}: {a.get(k)} -> {b.get(k)}")
    return "; ".join(parts)


def run_case(args):
    build, case, verbose = args
    seq = Sequence(build, case, verbose)
    try:
        seq.run()
    except Exception:  # a crash of the harness or the tool is a finding too
        seq.violations.append("the sequence could not be run: " + traceback.format_exc())
    return case, seq.violations, seq.transcript, seq.logs


def by_route(case, logs):
    """The case with each fault named by the request it hit (method, path,
    which one) instead of its place in the step, so that a replay hits the same
    request when the code sends others before it; faults that hit nothing go."""
    out = json.loads(json.dumps(case))
    for i, a in enumerate(out["actions"]):
        f = a.get("faults")
        if not f or a["do"] == "together":
            continue
        named = {str(n): route for n, route, _ in logs.get(i, [])}
        f["plan"] = {named[n] if n.isdigit() else n: kind for n, kind in f.get("plan", {}).items()
                     if not n.isdigit() or n in named}
        kill = f.get("kill_after")
        if isinstance(kill, int):
            if str(kill) in named:
                f["kill_after"] = named[str(kill)]
            else:
                del f["kill_after"]
    return out


def still_fails(build, case):
    _, v, _, _ = run_case((build, case, False))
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
    pool = multiprocessing.Pool(opts.jobs) if opts.jobs > 1 else None
    results = pool.imap_unordered(run_case, work) if pool else map(run_case, work)
    for case, violations, transcript, logs in results:
        name = case.get("file") or f"seed {case['seed']}"
        if not violations:
            if not opts.quiet:
                print(f"PASS {name}", flush=True)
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
            _, _, transcript, logs = run_case((os.path.abspath(opts.build), case, False))
            print(f"  shrunk to {len(case['actions'])} actions:")
            for line in transcript:
                print("    " + line)
            for line in violations:
                print("  ! " + line, flush=True)
        if opts.save:
            os.makedirs(opts.save, exist_ok=True)
            case = by_route(case, logs)
            with open(os.path.join(opts.save, f"seed-{case.get('seed', 'case')}.json"), "w") as f:
                json.dump({k: case[k] for k in ("seed", "actions") if k in case}, f, indent=1)
    if pool:
        pool.close()
    print(f"{len(cases)} sequences, {failed} failed, {skipped} skipped, {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
