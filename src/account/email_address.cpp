#include "account/email_address.h"

#include <QRegularExpression>

namespace lumo {

bool isAcceptedEmailAddress(const QString &email)
{
    // The word class spelled out in ASCII (PCRE's \w may take other letters), "-" and "." escaped
    // inside the class rather than read as a range, and \A...\z because "$" would also match
    // before a final line break.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[A-Za-z0-9_\-.]+@([A-Za-z0-9_\-]+\.)+[A-Za-z0-9_\-]{2,4}\z)"));
    return pattern.match(email).hasMatch();
}

} // namespace lumo
