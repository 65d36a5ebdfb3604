/*
 * Turns version text into a list of integers and compares two such lists from the left, number by
 * number, so that 1.10 ranks above 1.9. Comparing parses both sides first and gives no answer when
 * either fails; the newer-than test takes no answer as not newer.
 */
#include "portal/update_version.h"

#include <QStringList>

#include <algorithm>

namespace lumo {

namespace {

// 18 digits always fit a signed 64-bit integer.
constexpr qsizetype kMaxDigitsPerPart = 18;
constexpr qsizetype kMaxParts = 8;

} // namespace

std::optional<std::vector<std::int64_t>> parseVersion(const QString &text)
{
    QString core = text.trimmed();
    const qsizetype plus = core.indexOf(QLatin1Char('+'));
    // Build metadata is cut off before the split, so its dots and letters can't spoil the parts:
    // "v1.4.0+ab.7" becomes 1, 4, 0.
    if (plus >= 0) {
        core.truncate(plus);
    }
    if (core.startsWith(QLatin1Char('v')) || core.startsWith(QLatin1Char('V'))) {
        core.remove(0, 1);
    }
    if (core.isEmpty()) {
        return std::nullopt;
    }
    const QStringList pieces = core.split(QLatin1Char('.'));
    if (pieces.size() > kMaxParts) {
        return std::nullopt;
    }
    std::vector<std::int64_t> parts;
    parts.reserve(static_cast<std::size_t>(pieces.size()));
    for (const QString &piece : pieces) {
        // split() keeps empty pieces, so "1..2" and "1." get here and fail.
        if (piece.isEmpty() || piece.size() > kMaxDigitsPerPart) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        parts.push_back(value);
    }
    return parts;
}

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const auto pa = parseVersion(a);
    const auto pb = parseVersion(b);
    if (!pa || !pb) {
        return std::nullopt;
    }
    const std::size_t length = std::max(pa->size(), pb->size());
    for (std::size_t i = 0; i < length; ++i) {
        // With "1.2" against "1.2.1" the third pass compares 0 with 1 and returns -1.
        const std::int64_t x = i < pa->size() ? (*pa)[i] : 0;
        const std::int64_t y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) {
            return x > y ? 1 : -1;
        }
    }
    return 0;
}

bool isNewerVersion(const QString &candidate, const QString &running)
{
    return compareVersions(candidate, running) == 1;
}

} // namespace lumo
