// Lower-casing of status names for case-blind de-duplication and ordering.
#include <clocale>
#include <cwctype>

#include <locale.h>
#include <wctype.h>

#include "common/utf8.hpp"
#include "jira/text.hpp"

namespace zentik::jira {

namespace {

// The C.UTF-8 character classes, made once and never changed; used through
// the *_l functions so the process locale is left alone.
locale_t utf8_ctype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const locale_t loc = utf8_ctype();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 1;
        bool ok = false;
        const char32_t cp = utf8::decode(text, i, len, ok);
        if (!ok) {
            out += text[i];
            ++i;
            continue;
        }
        i += len;
        if (cp == 0x130) {  // İ lower-cases to i followed by a combining dot above
            out += "i\xCC\x87";
            continue;
        }
        char32_t lower = cp;
        if (cp < 0x80) {
            if (cp >= 'A' && cp <= 'Z') lower = cp - 'A' + 'a';
        } else if (loc != static_cast<locale_t>(nullptr)) {
            lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
        }
        utf8::append(out, lower);
    }
    return out;
}

}  // namespace zentik::jira
