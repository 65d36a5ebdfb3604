#pragma once

#include "core/json_depth.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumo {

// Ordered so that writers keep the documented key order on the wire.
using Json = nlohmann::ordered_json;

// A REST reply that lacks a field or has one of the wrong type. Deliberately not an ApiError:
// API methods catch only transport/status failures, a malformed reply reaches their caller.
class JsonReadError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[nodiscard]] QString toQString(const std::string &utf8);
[[nodiscard]] std::string toUtf8(const QString &text);

// Every parse of text from outside goes through here: a discarded value when the text is not JSON
// or nests deeper than kMaxJsonDepth. Never throws.
[[nodiscard]] Json parseJson(const QByteArray &text);
[[nodiscard]] Json parseJson(std::string_view text);

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on, since texts come from outside.
[[nodiscard]] std::string dumpJson(const Json &value);
[[nodiscard]] QByteArray dumpJsonBytes(const Json &value);

// Clamps before converting so that a huge or fractional number from outside can't overflow an int.
[[nodiscard]] std::int64_t clampToInt64(double value, std::int64_t min, std::int64_t max);
[[nodiscard]] int clampToInt(const Json &value, int min, int max, int fallback);

// Strict readers for REST replies: every miss throws JsonReadError naming the field.
namespace strict {

[[nodiscard]] Json parse(const QByteArray &text);
[[nodiscard]] const Json &object(const Json &value, std::string_view what = "reply");
[[nodiscard]] const Json &array(const Json &value, std::string_view what = "reply");
[[nodiscard]] const Json &member(const Json &object, std::string_view key);
[[nodiscard]] QString string(const Json &object, std::string_view key);
[[nodiscard]] std::optional<QString> optionalString(const Json &object, std::string_view key);
[[nodiscard]] bool boolean(const Json &object, std::string_view key);
[[nodiscard]] std::int64_t integer(const Json &object, std::string_view key,
                                   std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                                   std::int64_t max = std::numeric_limits<std::int64_t>::max());

} // namespace strict

// Lenient readers for peer messages: absent or mistyped fields take the default, nothing throws.
namespace lenient {

// The object in a text or binary frame, or none when it is not a JSON object.
[[nodiscard]] std::optional<Json> parseObject(const QByteArray &text);
[[nodiscard]] QString string(const Json &object, std::string_view key, const QString &fallback = {});
// Any scalar turned into its text form ("12" for 12); objects, arrays and null give the fallback.
[[nodiscard]] QString text(const Json &object, std::string_view key, const QString &fallback = {});
// A flag from a peer may arrive as true or as the string "true".
[[nodiscard]] bool flag(const Json &object, std::string_view key, bool fallback = false);
// Only the JSON value true counts; the string "true" does not.
[[nodiscard]] bool strictTrue(const Json &object, std::string_view key);
[[nodiscard]] int integer(const Json &object, std::string_view key, int min, int max, int fallback);
[[nodiscard]] double number(const Json &object, std::string_view key, double min, double max, double fallback);

} // namespace lenient

} // namespace lumo
