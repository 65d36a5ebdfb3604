#include "portal/feedback_form.h"

#include "core/build_info.h"
#include "core/api_client.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcFeedback, "lumo.portal.feedback")

const std::array<FeedbackCategory, 4> &feedbackCategories()
{
    static const std::array<FeedbackCategory, 4> categories{{
        {QStringLiteral("Genel"), QStringLiteral("feedback.category.general"), QStringLiteral("Genel")},
        {QStringLiteral("Hata"), QStringLiteral("feedback.category.error"), QStringLiteral("Hata")},
        {QStringLiteral("Oneri"), QStringLiteral("feedback.category.suggestion"), QStringLiteral("Öneri")},
        {QStringLiteral("UI/UX"), QString(), QStringLiteral("UI/UX")},
    }};
    return categories;
}

const std::array<FeedbackRating, 5> &feedbackRatings()
{
    static const std::array<FeedbackRating, 5> ratings{{
        {5, QStringLiteral("feedback.rating.5"), QStringLiteral("5 - Çok iyi")},
        {4, QStringLiteral("feedback.rating.4"), QStringLiteral("4 - İyi")},
        {3, QStringLiteral("feedback.rating.3"), QStringLiteral("3 - Orta")},
        {2, QStringLiteral("feedback.rating.2"), QStringLiteral("2 - Zayıf")},
        {1, QStringLiteral("feedback.rating.1"), QStringLiteral("1 - Kötü")},
    }};
    return ratings;
}

namespace {

[[nodiscard]] bool isKnownCategory(const QString &value)
{
    const auto &categories = feedbackCategories();
    return std::any_of(categories.begin(), categories.end(),
                       [&value](const FeedbackCategory &category) { return category.value == value; });
}

} // namespace

QString boundFeedbackText(const QString &text)
{
    if (text.size() <= kFeedbackMaxLength) {
        return text;
    }
    qsizetype end = kFeedbackMaxLength;
    // Never keep half of a surrogate pair.
    if (text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}

std::optional<Json> feedbackRecord(const QString &category, int rating, const QString &text, const QString &appVersion)
{
    const QString message = boundFeedbackText(text.trimmed()).trimmed();
    if (message.size() < kFeedbackMinLength) {
        return std::nullopt;
    }
    Json record = Json::object();
    record["category"] = (isKnownCategory(category) ? category : QStringLiteral("Genel")).toStdString();
    record["message"] = message.toStdString();
    record["rating"] = std::clamp(rating, 1, 5);
    record["platform"] = "windows";
    record["appVersion"] = appVersion.toStdString();
    return record;
}

FeedbackForm::FeedbackForm(ClientFactory makeClient, QObject *parent)
    : QObject(parent), m_makeClient(std::move(makeClient))
{
}

FeedbackForm::~FeedbackForm() = default;

void FeedbackForm::setCategory(const QString &value)
{
    if (value == m_category || !isKnownCategory(value)) {
        return;
    }
    m_category = value;
    Q_EMIT changed();
}

void FeedbackForm::setRating(int value)
{
    if (value == m_rating || value < 1 || value > 5) {
        return;
    }
    m_rating = value;
    Q_EMIT changed();
}

QCoro::Task<FeedbackResult> FeedbackForm::send(QString text)
{
    if (m_sending) {
        co_return FeedbackResult::busy;
    }
    const std::optional<Json> record =
        feedbackRecord(m_category, m_rating, text, QString::fromUtf8(build::kAppVersion));
    if (!record) {
        co_return FeedbackResult::tooShort;
    }
    std::unique_ptr<ApiClient> client = m_makeClient ? m_makeClient() : nullptr;
    if (!client) {
        qCWarning(lcFeedback) << "[Feedback] no API client; nothing sent";
        co_return FeedbackResult::failed;
    }
    setSending(true);
    const auto alive = m_liveness.token();
    FeedbackResult result = FeedbackResult::sent;
    try {
        // The reply's content is never read: any 2xx is a success.
        co_await client->post(QStringLiteral("/api/feedback"), *record);
    } catch (const ApiError &error) {
        qCInfo(lcFeedback) << "[Feedback] not sent:" << error.message();
        result = FeedbackResult::failed;
    } catch (...) {
        if (alive) {
            setSending(false);
        }
        throw;
    }
    if (alive) {
        setSending(false);
    }
    co_return result;
}

void FeedbackForm::setSending(bool sending)
{
    if (sending == m_sending) {
        return;
    }
    m_sending = sending;
    Q_EMIT changed();
}

} // namespace lumo
