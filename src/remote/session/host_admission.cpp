#include "remote/session/host_admission.h"

#include <QRandomGenerator>

namespace lumo {

namespace {

// 128 bits from the system generator, as hex.
QByteArray newResumeToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

// Compares without an early exit, so the time taken says nothing about how much of a guess matched.
bool sameToken(const QByteArray &expected, const QByteArray &given)
{
    if (expected.isEmpty() || expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

} // namespace

HostAdmission::Answer HostAdmission::answer(bool consentPending, bool sharing, bool silentReconnect,
                                            const QString &resumeToken) const
{
    if (consentPending) {
        // Someone else asks while the user is still deciding: answered, so that viewer isn't left waiting.
        return Answer::busy;
    }
    if (silentReconnect && sharing && m_admitted && sameToken(m_token, resumeToken.toUtf8())) {
        return Answer::resume;
    }
    return sharing ? Answer::busy : Answer::askConsent;
}

QString HostAdmission::admit()
{
    m_admitted = true;
    m_token = newResumeToken();
    return QString::fromLatin1(m_token);
}

void HostAdmission::revoke()
{
    m_admitted = false;
    m_token.clear();
}

} // namespace lumo
