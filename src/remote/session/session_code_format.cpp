/*
 * Reduces text to its ASCII digits and groups them 1-3-3, for finished codes and for a field being
 * edited.
 */
#include "remote/session/session_code_format.h"

namespace lumo {

QString sessionCodeDigits(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        // Only ASCII digits: other scripts' digits would group into a code nobody can type.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    return digits;
}

QString formatSessionCode(const QString &code)
{
    const QString digits = sessionCodeDigits(code);
    // Eight digits come back unchanged here, whereas SessionCodeFormatter::format cuts them to
    // seven.
    if (digits.size() != SessionCodeFormatter::kDigits) {
        return code;
    }
    return digits.left(1) + QLatin1Char(' ') + digits.mid(1, 3) + QLatin1Char(' ') + digits.mid(4, 3);
}

SessionCodeEdit SessionCodeFormatter::format(const QString &, const QString &newText)
{
    const QString digits = sessionCodeDigits(newText).left(kDigits);
    QString shown;
    shown.reserve(kMaxShownLength);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The space comes with the digit after it, so "1234" shows as "1 234" and "12345" as "1
        // 234 5", never with a trailing space.
        if (i == 1 || i == 4) {
            shown.append(QLatin1Char(' '));
        }
        shown.append(digits.at(i));
    }
    return {shown, int(shown.size())};
}

} // namespace lumo
