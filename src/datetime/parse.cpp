// Strict parsing of calendar dates and stamps. Every failure is one of the
// fixed fault descriptions; which one follows where the text goes wrong:
//   nothing more where more is needed     -> "premature end of input"
//   a character that cannot stand there   -> "input contains invalid characters"
//   a field outside its range             -> "input is out of range"
//     (month 13, day 32, hour 24, minute or second 60, offset hour 24,
//      and a day the month does not have, such as February 30)
//   text left over after a complete value -> "trailing input"
// Field ranges are checked as each field is read, the day of the month after
// the whole text has been read.
#include <cstdint>
#include <string_view>

#include "datetime/civil.hpp"
#include "datetime/datetime.hpp"

namespace zentik::datetime {
namespace {

struct Stamp {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;
    int offset_minutes = 0;
};

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    // Exactly n digits.
    const char* digits(int n, int& out) {
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (at_end()) return kTooShort;
            const char c = s_[i_];
            if (c < '0' || c > '9') return kInvalid;
            out = out * 10 + (c - '0');
            ++i_;
        }
        return nullptr;
    }

    // Exactly n digits within [lo, hi].
    const char* field(int n, int lo, int hi, int& out) {
        if (const char* e = digits(n, out)) return e;
        return (out < lo || out > hi) ? kOutOfRange : nullptr;
    }

    // One character among `options`.
    const char* one_of(std::string_view options) {
        if (at_end()) return kTooShort;
        if (options.find(s_[i_]) == std::string_view::npos) return kInvalid;
        ++i_;
        return nullptr;
    }

    // '.' already seen: one or more digits; digits beyond nanoseconds are dropped.
    const char* fraction(std::int64_t& nanos) {
        if (at_end()) return kTooShort;
        if (s_[i_] < '0' || s_[i_] > '9') return kInvalid;
        nanos = 0;
        int count = 0;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
            if (count < 9) {
                nanos = nanos * 10 + (s_[i_] - '0');
                ++count;
            }
            ++i_;
        }
        for (; count < 9; ++count) nanos *= 10;
        return nullptr;
    }

    void skip() { ++i_; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

const char* read_date(Cursor& c, Stamp& st) {
    if (const char* e = c.digits(4, st.year)) return e;
    if (const char* e = c.one_of("-")) return e;
    if (const char* e = c.field(2, 1, 12, st.month)) return e;
    if (const char* e = c.one_of("-")) return e;
    return c.field(2, 1, 31, st.day);
}

const char* read_time(Cursor& c, Stamp& st) {
    if (const char* e = c.field(2, 0, 23, st.hour)) return e;
    if (const char* e = c.one_of(":")) return e;
    if (const char* e = c.field(2, 0, 59, st.minute)) return e;
    if (const char* e = c.one_of(":")) return e;
    if (const char* e = c.field(2, 0, 59, st.second)) return e;
    if (!c.at_end() && c.peek() == '.') {
        c.skip();
        if (const char* e = c.fraction(st.nanos)) return e;
    }
    return nullptr;
}

// "+HH:MM" / "-HH:MM"; with `colon_optional` also "+HHMM".
const char* read_numeric_offset(Cursor& c, Stamp& st, bool colon_optional) {
    if (c.at_end()) return kTooShort;
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return kInvalid;
    c.skip();
    int hours = 0, minutes = 0;
    if (const char* e = c.field(2, 0, 23, hours)) return e;
    if (colon_optional) {
        if (!c.at_end() && c.peek() == ':') c.skip();
    } else if (const char* e = c.one_of(":")) {
        return e;
    }
    if (const char* e = c.field(2, 0, 59, minutes)) return e;
    st.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    return nullptr;
}

Result<OffsetTime> to_offset_time(const Stamp& st) {
    const date::year_month_day ymd{date::year{st.year}, date::month{static_cast<unsigned>(st.month)},
                                   date::day{static_cast<unsigned>(st.day)}};
    if (!ymd.ok()) return err(kOutOfRange);
    const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
    const std::int64_t seconds = days * 86'400 + st.hour * 3'600 + st.minute * 60 + st.second -
                                 static_cast<std::int64_t>(st.offset_minutes) * 60;
    OffsetTime out;
    if (!civil::make_time(seconds, st.nanos, out.utc)) return err(kOutOfRange);
    out.offset = std::chrono::minutes{st.offset_minutes};
    return out;
}

}  // namespace

Result<date::year_month_day> parse_date(std::string_view text) {
    Cursor c(text);
    Stamp st;
    if (const char* e = read_date(c, st)) return err(e);
    if (!c.at_end()) return err(kTooLong);
    const date::year_month_day ymd{date::year{st.year}, date::month{static_cast<unsigned>(st.month)},
                                   date::day{static_cast<unsigned>(st.day)}};
    if (!ymd.ok()) return err(kOutOfRange);
    return ymd;
}

Result<OffsetTime> parse_rfc3339(std::string_view text) {
    Cursor c(text);
    Stamp st;
    if (const char* e = read_date(c, st)) return err(e);
    if (const char* e = c.one_of("Tt")) return err(e);
    if (const char* e = read_time(c, st)) return err(e);
    if (c.at_end()) return err(kTooShort);
    if (c.peek() == 'Z' || c.peek() == 'z') {
        c.skip();
    } else if (const char* e = read_numeric_offset(c, st, false)) {
        return err(e);
    }
    if (!c.at_end()) return err(kTooLong);
    return to_offset_time(st);
}

Result<OffsetTime> parse_rfc3339_or_sqlite(std::string_view text) {
    auto rfc = parse_rfc3339(text);
    if (rfc.ok()) return rfc;
    Cursor c(text);
    Stamp st;
    if (read_date(c, st) || c.one_of(" ") || read_time(c, st) || !c.at_end()) return rfc;
    return to_offset_time(st);
}

Result<OffsetTime> parse_jira_started(std::string_view text) {
    Cursor c(text);
    Stamp st;
    if (const char* e = read_date(c, st)) return err(e);
    if (const char* e = c.one_of("Tt")) return err(e);
    if (const char* e = read_time(c, st)) return err(e);
    if (const char* e = read_numeric_offset(c, st, true)) return err(e);
    if (!c.at_end()) return err(kTooLong);
    return to_offset_time(st);
}

}  // namespace zentik::datetime
