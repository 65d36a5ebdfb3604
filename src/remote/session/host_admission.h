#pragma once

#include <QByteArray>
#include <QString>

namespace lumo {

// Who may join a host's share. The user's consent admits one viewer and hands it a resume token;
// that viewer coming back with its token while the share lasts (a dropped line, a tab moved to its
// own window) resumes without being asked about again. Everyone else is answered busy while the
// user decides or while the share runs. GUI thread only.
class HostAdmission final {
public:
    enum class Answer { askConsent, busy, resume };

    // What a "connect-request" gets.
    [[nodiscard]] Answer answer(bool consentPending, bool sharing, bool silentReconnect,
                                const QString &resumeToken) const;
    // Admits the viewer (again, after a resume) and returns its new token: 128 random bits as hex.
    [[nodiscard]] QString admit();
    // Nobody is admitted any more; no token resumes.
    void revoke();
    [[nodiscard]] bool isAdmitted() const { return m_admitted; }

private:
    QByteArray m_token;
    bool m_admitted = false;
};

} // namespace lumo
