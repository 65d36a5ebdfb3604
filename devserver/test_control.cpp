/*
 * Keeps two things for tests: scripted replies, keyed by method and path, and a bounded log of
 * requests. addScript turns a JSON script into a stored reply, and findScript looks one up by
 * exact key. record appends to the log, which recordedRequests renders as JSON. reset empties
 * both.
 */
#include "test_control.h"

#include <algorithm>
#include <string>

namespace lumo::devserver {

namespace {

constexpr int kMaxDelayMs = 60000;

// Null means the key is absent; a key holding JSON null still gives a pointer. The pointer refers
// into the object, so it must not outlive it.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string requireString(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        throw HttpError(400, std::string("script: \"") + key + "\" must be a string");
    }
    return value->get<std::string>();
}

int integerInRange(const Json &value, const char *key, int min, int max)
{
    if (!value.is_number_integer()) {
        throw HttpError(400, std::string("script: \"") + key + "\" must be an integer");
    }
    // Compared as 64-bit before narrowing so that a huge number can't wrap into the range.
    long long number = 0;
    // A parsed non-negative number is stored as unsigned, so it is checked against max before the
    // cast: 18446744073709551615 would otherwise turn into -1. The cast of max relies on max not
    // being negative.
    if (value.is_number_unsigned()) {
        const auto unsignedNumber = value.get<unsigned long long>();
        if (unsignedNumber > static_cast<unsigned long long>(max)) {
            throw HttpError(400, std::string("script: \"") + key + "\" is out of range");
        }
        number = static_cast<long long>(unsignedNumber);
    } else {
        number = value.get<long long>();
    }
    if (number < min || number > max) {
        throw HttpError(400, std::string("script: \"") + key + "\" is out of range");
    }
    return static_cast<int>(number);
}

// A CR or LF would end the header line early and let the rest of the text pass as another header.
bool hasLineBreak(const std::string &text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

HeaderList scriptedHeaders(const Json &headers)
{
    if (!headers.is_object()) {
        throw HttpError(400, "script: \"headers\" must be an object of strings");
    }
    HeaderList list;
    for (const auto &[name, value] : headers.items()) {
        if (!value.is_string()) {
            throw HttpError(400, "script: header \"" + name + "\" must be a string");
        }
        const std::string text = value.get<std::string>();
        if (name.empty() || hasLineBreak(name) || hasLineBreak(text) || name.find(':') != std::string::npos) {
            throw HttpError(400, "script: header \"" + name + "\" is not a valid header");
        }
        // Header names ignore case, so the check uses a lowered copy; the reply keeps the spelling
        // the script gave.
        const QByteArray lowerName = QByteArray::fromStdString(name).toLower();
        // The server frames the reply itself; a second length would corrupt the connection.
        if (lowerName == "content-length" || lowerName == "transfer-encoding") {
            throw HttpError(400, "script: header \"" + name + "\" is set by the server");
        }
        list.append({QByteArray::fromStdString(name), QByteArray::fromStdString(text)});
    }
    return list;
}

Json headersObject(const HeaderList &headers)
{
    Json object = Json::object();
    for (const auto &[name, value] : headers) {
        const std::string key = toStdString(name);
        const std::string text = toStdString(value);
        // Repeated names would overwrite each other in a JSON object, so their values are joined
        // in order: "a" with 1 and then 2 becomes "1, 2". The lookup is case-sensitive, so "A" and
        // "a" stay separate.
        const auto existing = object.find(key);
        if (existing == object.end()) {
            object[key] = text;
        } else {
            *existing = existing->get<std::string>() + ", " + text;
        }
    }
    return object;
}

} // namespace

// Works on local values and stores the reply only in the last statement, so a script rejected with
// 400 leaves the stored ones as they were.
void TestControl::addScript(const Json &script)
{
    if (!script.is_object()) {
        throw HttpError(400, "script: the body must be a JSON object");
    }
    // Upper-cased because findScript compares exactly: a script for "get" answers a lookup of
    // "GET".
    const QByteArray method = QByteArray::fromStdString(requireString(script, "method")).toUpper();
    QString path = QString::fromStdString(requireString(script, "path"));
    if (method.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        throw HttpError(400, "script: \"method\" must not be empty and \"path\" must start with '/'");
    }
    // Requests are matched without their query, so a query in the script would never match.
    path = path.section(QLatin1Char('?'), 0, 0);

    const Json *status = member(script, "status");
    if (status == nullptr) {
        throw HttpError(400, "script: \"status\" is required");
    }
    ScriptedReply scripted;
    scripted.reply.status = integerInRange(*status, "status", 200, 599);

    const Json *body = member(script, "body");
    const Json *rawBody = member(script, "rawBody");
    const Json *rawBodyBase64 = member(script, "rawBodyBase64");
    // Counts the keys present, whatever they hold: "body": null together with "rawBody" is
    // refused. With none of the three, the reply keeps its default body and content type.
    if ((body != nullptr) + (rawBody != nullptr) + (rawBodyBase64 != nullptr) > 1) {
        throw HttpError(400, "script: give one of \"body\", \"rawBody\" or \"rawBodyBase64\"");
    }
    if (body != nullptr) {
        // Any JSON value will do, so "body": null sends the four characters null.
        scripted.reply.body = dumpJson(*body);
        scripted.reply.contentType = "application/json";
    } else if (rawBody != nullptr) {
        scripted.reply.body = QByteArray::fromStdString(requireString(script, "rawBody"));
        scripted.reply.contentType = "text/plain; charset=utf-8";
    } else if (rawBodyBase64 != nullptr) {
        // Binary bodies (images) can't travel as JSON text, which must be valid UTF-8.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(requireString(script, "rawBodyBase64")), QByteArray::AbortOnBase64DecodingErrors);
        // Decoding stops at the first invalid character instead of skipping it, so a damaged
        // script fails here rather than serving altered bytes.
        if (!decoded) {
            throw HttpError(400, "script: \"rawBodyBase64\" is not valid base64");
        }
        scripted.reply.body = *decoded;
        scripted.reply.contentType = "application/octet-stream";
    }
    if (const Json *delay = member(script, "delayMs"); delay != nullptr) {
        scripted.delay = std::chrono::milliseconds(integerInRange(*delay, "delayMs", 0, kMaxDelayMs));
    }
    if (const Json *headers = member(script, "headers"); headers != nullptr) {
        scripted.reply.headers = scriptedHeaders(*headers);
    }
    // A second script for the same method and path replaces the first.
    m_scripts[{method, path}] = std::move(scripted);
}

// The result points into m_scripts: it must not be used after reset, and a later addScript for the
// same key changes what it points to.
const ScriptedReply *TestControl::findScript(const QByteArray &method, const QString &path) const
{
    const auto it = m_scripts.find({method, path});
    return it == m_scripts.end() ? nullptr : &it->second;
}

void TestControl::record(const HttpRequest &request)
{
    // Makes room before adding, so the log never grows past kMaxRecorded and loses its oldest
    // request first.
    if (m_recorded.size() >= kMaxRecorded) {
        m_recorded.pop_front();
    }
    m_recorded.push_back(request);
}

Json TestControl::recordedRequests(const QString &path) const
{
    Json list = Json::array();
    for (const HttpRequest &request : m_recorded) {
        // An empty path selects the whole log; otherwise the match is exact, with the query listed
        // separately. Entries come out oldest first.
        if (!path.isEmpty() && request.path != path) {
            continue;
        }
        list.push_back(Json{
            {"method", toStdString(request.method)},
            {"path", request.path.toStdString()},
            {"encodedPath", request.encodedPath.toStdString()},
            {"query", request.query.toStdString()},
            {"headers", headersObject(request.headers)},
            {"body", toStdString(request.body)},
        });
    }
    return Json{{"requests", std::move(list)}};
}

void TestControl::reset()
{
    m_scripts.clear();
    m_recorded.clear();
}

} // namespace lumo::devserver
