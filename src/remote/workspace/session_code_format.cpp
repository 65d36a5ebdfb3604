#include "remote/workspace/session_code_format.h"

namespace lumo {

QString formatSessionCode(const QString &code)
{
    QString digits;
    digits.reserve(code.size());
    for (const QChar c : code) {
        // Only ASCII digits: other scripts' digits would group into a code nobody can type.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    if (digits.size() != 7) {
        return code;
    }
    return digits.left(1) + QLatin1Char(' ') + digits.mid(1, 3) + QLatin1Char(' ') + digits.mid(4, 3);
}

} // namespace lumo
