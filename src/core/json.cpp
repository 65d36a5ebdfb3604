/*
 * Parses JSON text and reads typed values out of it in a strict and a lenient style. Bad text
 * comes back from parseJson() as a discarded value, which strict::parse() turns into an exception
 * and lenient::parseObject() into an empty optional. Field readers of both styles look keys up
 * through find(); on a mismatch the strict ones throw and the lenient ones return a default.
 */
#include "core/json.h"

#include <cmath>

namespace lumo {

namespace {

std::string keyText(std::string_view key)
{
    return std::string(key);
}

// Being [[noreturn]] lets strict::integer() end with a call to this instead of a return.
[[noreturn]] void fail(std::string_view key, std::string_view problem)
{
    throw JsonReadError("field \"" + keyText(key) + "\" " + std::string(problem));
}

// Null means the key is absent or the value is no object. A field holding JSON null still yields a
// pointer, so callers test for that themselves. The pointer refers into the object and must not
// outlive it.
const Json *find(const Json &object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(keyText(key));
    return it == object.end() ? nullptr : &*it;
}

} // namespace

QString toQString(const std::string &utf8)
{
    // The explicit size keeps any text that follows an embedded null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

Json parseJson(const QByteArray &text)
{
    return parseBoundedJson<Json>(text.constBegin(), text.constEnd());
}

Json parseJson(std::string_view text)
{
    return parseBoundedJson<Json>(text.begin(), text.end());
}

std::string dumpJson(const Json &value)
{
    // Indent -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8
    // instead of escaping them.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpJsonBytes(const Json &value)
{
    return QByteArray::fromStdString(dumpJson(value));
}

std::int64_t clampToInt64(double value, std::int64_t min, std::int64_t max)
{
    // NaN compares false with everything, so it would pass both range tests and reach the cast.
    if (std::isnan(value)) {
        return min;
    }
    // Compare in double first: casting an out-of-range double to an integer is undefined.
    if (value <= static_cast<double>(min)) {
        return min;
    }
    // The largest int64 rounds up to 2^63 as a double, which no longer fits. With > instead of >=,
    // exactly 2^63 would reach the cast.
    if (value >= static_cast<double>(max)) {
        return max;
    }
    return static_cast<std::int64_t>(value);
}

int clampToInt(const Json &value, int min, int max, int fallback)
{
    if (value.is_number_integer()) {
        // is_number_integer() holds for unsigned values too, so they are split off first. Read as
        // int64, 18446744073709551615 would become -1 and end at min instead of max.
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            return v > static_cast<std::uint64_t>(max) ? max : std::max(min, static_cast<int>(v));
        }
        const auto v = value.get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(v, min, max));
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // clampToInt64() would turn NaN into min; here it counts as no usable number.
        if (std::isnan(v)) {
            return fallback;
        }
        return static_cast<int>(clampToInt64(v, min, max));
    }
    return fallback;
}

namespace strict {

Json parse(const QByteArray &text)
{
    Json value = parseJson(text);
    if (value.is_discarded()) {
        throw JsonReadError("reply is not valid JSON or nests too deep");
    }
    return value;
}

// Returns its own argument, so the check can wrap an expression, but the reference lives only as
// long as the value passed in.
const Json &object(const Json &value, std::string_view what)
{
    if (!value.is_object()) {
        throw JsonReadError(std::string(what) + " is not a JSON object");
    }
    return value;
}

const Json &array(const Json &value, std::string_view what)
{
    if (!value.is_array()) {
        throw JsonReadError(std::string(what) + " is not a JSON array");
    }
    return value;
}

const Json &member(const Json &object, std::string_view key)
{
    // find() also answers null for a non-object, which would be reported below as a missing field.
    if (!object.is_object()) {
        throw JsonReadError("reply is not a JSON object");
    }
    const Json *value = find(object, key);
    if (value == nullptr) {
        fail(key, "is missing");
    }
    return *value;
}

QString string(const Json &object, std::string_view key)
{
    const Json &value = member(object, key);
    if (!value.is_string()) {
        fail(key, "is not a string");
    }
    return toQString(value.get_ref<const std::string &>());
}

// Absent and null both give none, and so does a value that is no object; only a present field of
// another type throws.
std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "is not a string");
    }
    return toQString(value->get_ref<const std::string &>());
}

bool boolean(const Json &object, std::string_view key)
{
    const Json &value = member(object, key);
    if (!value.is_boolean()) {
        fail(key, "is not a boolean");
    }
    return value.get<bool>();
}

std::int64_t integer(const Json &object, std::string_view key, std::int64_t min, std::int64_t max)
{
    const Json &value = member(object, key);
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // A negative max would become a huge unsigned bound and let everything through, so it is
        // tested first. Past this check v is at most max and fits the signed cast.
        if (max < 0 || v > static_cast<std::uint64_t>(max)) {
            fail(key, "is out of range");
        }
        const auto signedValue = static_cast<std::int64_t>(v);
        if (signedValue < min) {
            fail(key, "is out of range");
        }
        return signedValue;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < min || v > max) {
            fail(key, "is out of range");
        }
        return v;
    }
    // Floats end up here as well: 5.0 is refused, not converted.
    fail(key, "is not an integer");
}

} // namespace strict

namespace lenient {

std::optional<Json> parseObject(const QByteArray &text)
{
    Json value = parseJson(text);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

QString string(const Json &object, std::string_view key, const QString &fallback)
{
    const Json *value = find(object, key);
    if (value == nullptr || !value->is_string()) {
        return fallback;
    }
    return toQString(value->get_ref<const std::string &>());
}

QString text(const Json &object, std::string_view key, const QString &fallback)
{
    const Json *value = find(object, key);
    if (value == nullptr || value->is_null() || value->is_structured()) {
        return fallback;
    }
    // Strings skip dumpJson(), which would wrap them in quotes.
    if (value->is_string()) {
        return toQString(value->get_ref<const std::string &>());
    }
    return toQString(dumpJson(*value));
}

bool flag(const Json &object, std::string_view key, bool fallback)
{
    const Json *value = find(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_string()) {
        // The match is exact: "True", the number 1 and null all take the fallback.
        const auto &s = value->get_ref<const std::string &>();
        if (s == "true") {
            return true;
        }
        if (s == "false") {
            return false;
        }
    }
    return fallback;
}

bool strictTrue(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

int integer(const Json &object, std::string_view key, int min, int max, int fallback)
{
    const Json *value = find(object, key);
    if (value == nullptr) {
        return fallback;
    }
    // With range 1 to 10 and fallback 5, 99 gives 10, 3.7 gives 3 and the string "3" gives 5. The
    // fallback itself is not clamped.
    return clampToInt(*value, min, max, fallback);
}

double number(const Json &object, std::string_view key, double min, double max, double fallback)
{
    const Json *value = find(object, key);
    if (value == nullptr || !value->is_number()) {
        return fallback;
    }
    const double v = value->get<double>();
    // Infinity takes the fallback here, whereas clampToInt() moves it to the nearer bound.
    if (!std::isfinite(v)) {
        return fallback;
    }
    return std::clamp(v, min, max);
}

} // namespace lenient

} // namespace lumo
