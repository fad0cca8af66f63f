// A fake vendor calendar sign-in and Google Calendar on 127.0.0.1 for the
// calendar window tests, with meetings placed shortly before the test runs
// (the sync only reads a window around today). The sign-in is approved at the first
// poll; the events list answers the whole calendar and a sync token, and an
// empty page for that token.
import http from "node:http";

const pad = (n) => String(n).padStart(2, "0");

// A whole minute `minutes` before now, as RFC 3339 with the local offset.
export function minutesAgo(minutes) {
  const d = new Date(Date.now() - minutes * 60000);
  d.setSeconds(0, 0);
  const hh = d.getHours();
  const mm = d.getMinutes();
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? "+" : "-";
  const a = Math.abs(off);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(hh)}:${pad(mm)}:00` +
    `${sign}${pad(Math.floor(a / 60))}:${pad(a % 60)}`
  );
}

export function googleEvent(id, summary, start, end, extra = {}) {
  return {
    kind: "calendar#event",
    id,
    status: "confirmed",
    summary,
    start: { dateTime: start },
    end: { dateTime: end },
    attendees: [{ email: "me@example.com", self: true, responseStatus: "accepted" }],
    ...extra,
  };
}

export async function startFakeCalendar(events) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), body });
      const json = (status, value) => {
        res.writeHead(status, { "content-type": "application/json" });
        res.end(JSON.stringify(value));
      };
      if (req.method === "POST" && url.pathname === "/api/v1/calendar/oauth/start") {
        return json(200, { device_code: "dev-google", authorize_url: "https://accounts.example.com/device?code=google", expires_in: 600, interval: 1 });
      }
      if (req.method === "POST" && url.pathname === "/api/v1/calendar/oauth/poll") {
        return json(200, {
          provider: "google",
          access_token: "google-access",
          refresh_token: "google-refresh",
          account_label: "mia@example.com",
          expires_in: 3600,
          token_type: "Bearer",
        });
      }
      if (req.headers.authorization !== "Bearer google-access") return json(401, { error: { code: 401, message: "Invalid Credentials" } });
      if (url.pathname === "/calendar/v3/users/me/calendarList") {
        return json(200, {
          kind: "calendar#calendarList",
          items: [{ kind: "calendar#calendarListEntry", id: "work", summary: "Work", primary: true, backgroundColor: "#4285f4", accessRole: "owner" }],
        });
      }
      if (url.pathname === "/calendar/v3/calendars/work/events") {
        if (url.searchParams.get("syncToken")) return json(200, { kind: "calendar#events", items: [], nextSyncToken: "sync-1" });
        return json(200, { kind: "calendar#events", items: events, nextSyncToken: "sync-1" });
      }
      return json(404, { error: { code: 404, message: "Not Found" } });
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    vendor: base,
    google: `${base}/calendar/v3`,
    revoke: `${base}/revoke`,
    requests,
    stop: () => new Promise((r) => server.close(r)),
  };
}
