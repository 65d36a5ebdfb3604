#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// One feedback category: `value` goes into the record, the label is shown.
struct FeedbackCategory {
    QString value;
    QString labelKey; // empty: the label is not translated
    QString fallback;
};
// "Genel", "Hata", "Oneri", "UI/UX", in this order.
[[nodiscard]] const std::array<FeedbackCategory, 4> &feedbackCategories();

struct FeedbackRating {
    int value = 5;
    QString labelKey;
    QString fallback;
};
// 5 down to 1, in the order the list shows them.
[[nodiscard]] const std::array<FeedbackRating, 5> &feedbackRatings();

// Bounds of the message, in UTF-16 units as the text field counts them.
inline constexpr int kFeedbackMinLength = 5;
inline constexpr int kFeedbackMaxLength = 1000;

// `text` cut to kFeedbackMaxLength without splitting a surrogate pair.
[[nodiscard]] QString boundFeedbackText(const QString &text);

// The body of POST "/api/feedback" in its member order, or none when the trimmed text is shorter
// than kFeedbackMinLength. An unknown category becomes "Genel", the rating is clamped to 1..5 and
// the text bounded, so whatever a caller passes, the record stays within what the server takes.
[[nodiscard]] std::optional<Json> feedbackRecord(const QString &category, int rating, const QString &text,
                                                 const QString &appVersion);

enum class FeedbackResult {
    tooShort, // nothing sent
    busy, // a record is already on its way; nothing sent
    sent,
    failed, // the HTTP client's error: no server, a time-out or an error status
};

// The state of one open feedback dialog and its send. Widget-free; the dialog paints it. Every send
// makes a fresh client, so a request picks up the base URL and token of its moment. GUI thread only.
class FeedbackForm final : public QObject {
    Q_OBJECT

public:
    using ClientFactory = std::function<std::unique_ptr<ApiClient>()>;

    explicit FeedbackForm(ClientFactory makeClient, QObject *parent = nullptr);
    ~FeedbackForm() override;

    [[nodiscard]] const QString &category() const { return m_category; }
    [[nodiscard]] int rating() const { return m_rating; }
    [[nodiscard]] bool isSending() const { return m_sending; }

    // Values outside the tables are ignored.
    void setCategory(const QString &value);
    void setRating(int value);

    // Posts the record for `text` (trimmed) once; a second call while one runs yields busy. Errors
    // other than the HTTP client's propagate, with sending already false again.
    QCoro::Task<FeedbackResult> send(QString text);

Q_SIGNALS:
    void changed();

private:
    void setSending(bool sending);

    ClientFactory m_makeClient;
    QString m_category = QStringLiteral("Genel");
    int m_rating = 5;
    bool m_sending = false;
    Liveness m_liveness;
};

} // namespace lumo
