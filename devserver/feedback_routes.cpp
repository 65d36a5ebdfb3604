/*
 * Takes feedback records over POST and appends them to a bounded list in the shared server state.
 * A request passes the access token check (401) first, then JSON parsing and the field checks
 * (400), and is stored and answered with 201 only after that. The field checks report a bad record
 * by throwing HttpError, so the handler needs no result to test.
 */
#include "api_routes.h"
#include "auth_accounts.h"
#include "router.h"
#include "server_state.h"

#include <QString>

#include <algorithm>
#include <array>

namespace lumo::devserver {

namespace {

// Enough for a long dev run; the oldest entries go first.
constexpr std::size_t kMaxFeedback = 1000;
// The client's text field takes at most 1000 characters (UTF-16 units).
constexpr qsizetype kMaxMessageLength = 1000;
constexpr qsizetype kMinMessageLength = 5;
constexpr std::size_t kMaxTextMember = 64;

const std::array<const char *, 4> kCategories{"Genel", "Hata", "Oneri", "UI/UX"};

// The limit counts UTF-8 bytes, not characters: 64 ASCII letters pass, 33 two-byte letters (66
// bytes) don't.
bool isShortString(const Json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty() &&
           value.get_ref<const std::string &>().size() <= kMaxTextMember;
}

// The record exactly as the desktop client sends it; anything else is a client mistake.
void checkFeedback(const Json &body)
{
    if (!body.is_object()) {
        throw HttpError(400, "Feedback must be a JSON object");
    }
    const auto category = body.find("category");
    // The order of the tests matters: the iterator may be read only once it is known not to be the
    // end, and get_ref throws the JSON library's own exception for a value that isn't a string.
    if (category == body.end() || !category->is_string() ||
        std::find(kCategories.begin(), kCategories.end(), category->get_ref<const std::string &>()) ==
            kCategories.end()) {
        throw HttpError(400, "category must be one of Genel, Hata, Oneri, UI/UX");
    }
    const auto message = body.find("message");
    if (message == body.end() || !message->is_string()) {
        throw HttpError(400, "message must be a string");
    }
    // Converted to UTF-16 so that size() counts in the unit of the limit; an emoji outside the
    // basic plane counts as two.
    const QString text = QString::fromStdString(message->get_ref<const std::string &>());
    // Outer white space is refused rather than removed, so "hello " fails although five letters
    // would remain.
    if (text != text.trimmed() || text.size() < kMinMessageLength || text.size() > kMaxMessageLength) {
        throw HttpError(400, "message must be 5 to 1000 characters, trimmed");
    }
    const auto rating = body.find("rating");
    // A number written as 4.0 is parsed as floating point and refused, even though its value is
    // whole.
    if (rating == body.end() || !rating->is_number_integer() || rating->get<long long>() < 1 ||
        rating->get<long long>() > 5) {
        throw HttpError(400, "rating must be an integer from 1 to 5");
    }
    const auto platform = body.find("platform");
    const auto version = body.find("appVersion");
    if (platform == body.end() || !isShortString(*platform) || version == body.end() || !isShortString(*version)) {
        throw HttpError(400, "platform and appVersion must be short strings");
    }
}

} // namespace

void addFeedbackRoutes(Router &router, ServerState &state)
{
    // Signed-in users only, as the client offers the form only to them.
    router.post(QStringLiteral("/api/feedback"), [&state](const HttpRequest &request) {
        const QByteArray header = request.header("authorization");
        const QByteArray prefix = "Bearer ";
        // A missing header comes back empty and fails the prefix test, so it gets the same 401 as
        // a bad token. The prefix is compared with its exact case and its one space.
        if (!header.startsWith(prefix) || !verifyAccessToken(header.mid(prefix.size()))) {
            return HttpReply::error(401, QStringLiteral("Oturum gerekli."));
        }
        Json record = request.jsonBody();
        checkFeedback(record);
        if (state.feedback.size() >= kMaxFeedback) {
            state.feedback.erase(state.feedback.begin());
        }
        state.feedback.push_back(std::move(record));
        return HttpReply::json(201, Json{{"message", "Geri bildirim alindi."}});
    });
}

} // namespace lumo::devserver
