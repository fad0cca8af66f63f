// The output forms of dates and stamps. They differ on purpose and must not be
// mixed: Jira's worklog start wants milliseconds and "+hhmm"; stored stamps
// want the local offset with a colon, "+00:00" rather than "Z", and a fraction
// only when there is one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datetime/civil.hpp"
#include "datetime/datetime.hpp"

namespace zentik::datetime {
namespace {

// Millis writes ".000" even for a zero fraction, where Fewest writes nothing.
enum class Fraction { None, Fewest, Millis };
enum class OffsetForm { Colon, NoColon };

// Pads with zeros to `width` digits, not counting the sign, and never cuts a longer number: -5 at
// width 2 gives "-05".
void append_number(std::string& out, std::int64_t v, int width) {
    if (v < 0) {
        out += '-';
        v = -v;
    }
    std::string digits = std::to_string(v);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

void append_date(std::string& out, const date::year_month_day& d) {
    append_number(out, static_cast<int>(d.year()), 4);
    out += '-';
    append_number(out, static_cast<unsigned>(d.month()), 2);
    out += '-';
    append_number(out, static_cast<unsigned>(d.day()), 2);
}

void append_fraction(std::string& out, std::int64_t nanos, Fraction form) {
    int digits = 0;
    switch (form) {
        case Fraction::None: return;
        case Fraction::Millis: digits = 3; break;
        case Fraction::Fewest:
            if (nanos == 0) return;
            // 120'000'000 ns needs 3 digits (".120"), 1'500'000 needs 6 (".001500") and 1'500
            // needs all 9 (".000001500").
            digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
            break;
    }
    std::int64_t scaled = nanos;
    // Cuts rather than rounds, so 999'999'999 ns in Millis form gives ".999" and never has to
    // carry into the seconds already written. The padding restores leading zeros: 7'000'000 ns
    // scales to 7 and is written as ".007".
    for (int k = digits; k < 9; ++k) scaled /= 10;
    out += '.';
    append_number(out, scaled, digits);
}

void append_offset(std::string& out, std::int64_t offset_seconds, OffsetForm form) {
    // The sign is taken from the whole offset and the parts from its absolute value. For -1800 the
    // hour part is 0 and could not carry the sign itself; this way it gives "-00:30". Seconds
    // within an offset are not written.
    out += offset_seconds < 0 ? '-' : '+';
    const std::int64_t abs = std::llabs(offset_seconds);
    append_number(out, abs / 3600, 2);
    if (form == OffsetForm::Colon) out += ':';
    append_number(out, abs % 3600 / 60, 2);
}

// The same offset shifts the clock reading and is printed after it, so the text still names the
// instant `t`. The fraction comes from the unshifted split, as whole-second offsets cannot change
// it.
std::string stamp(SysTime t, std::int64_t offset_seconds, Fraction fraction, OffsetForm form) {
    const civil::Split s = civil::split(t);
    const civil::Fields f = civil::fields_of(s.seconds + offset_seconds);
    std::string out;
    out.reserve(32);
    append_date(out, f.date);
    out += 'T';
    append_number(out, f.hour, 2);
    out += ':';
    append_number(out, f.minute, 2);
    out += ':';
    append_number(out, f.second, 2);
    append_fraction(out, s.nanos, fraction);
    append_offset(out, offset_seconds, form);
    return out;
}

}  // namespace

std::string format_date(date::year_month_day d) {
    std::string out;
    append_date(out, d);
    return out;
}

std::string format_jira_started(const OffsetTime& t) {
    return stamp(t.utc, std::chrono::seconds(t.offset).count(), Fraction::Millis, OffsetForm::NoColon);
}

std::string format_rfc3339(SysTime t, const date::time_zone* zone) {
    return stamp(t, civil::offset_seconds(t, zone), Fraction::Fewest, OffsetForm::Colon);
}

std::string format_rfc3339_seconds(SysTime t, const date::time_zone* zone) {
    return stamp(t, civil::offset_seconds(t, zone), Fraction::None, OffsetForm::Colon);
}

std::string format_rfc3339(const OffsetTime& t) {
    return stamp(t.utc, std::chrono::seconds(t.offset).count(), Fraction::Fewest, OffsetForm::Colon);
}

}  // namespace zentik::datetime
