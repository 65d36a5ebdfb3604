#include "remote/channels/file_transfer_frames.h"

#include "core/json.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <limits>

namespace lumo {

namespace {

constexpr char kFallbackName[] = "dosya.bin";
// A file name may take 255 bytes (NAME_MAX of the Linux file systems; Windows counts 255 UTF-16
// units, never more than the UTF-8 bytes). The temporary's suffix must fit as well.
constexpr qsizetype kMaxNameBytes = 255;
constexpr char kPartialSuffix[] = ".lumopart";
constexpr qsizetype kMaxFinalNameBytes = kMaxNameBytes - qsizetype(sizeof kPartialSuffix - 1);
// An extension longer than this is taken as part of the name when a long name is cut.
constexpr qsizetype kMaxKeptExtensionChars = 16;

qint64 sizeField(const Json &object)
{
    const auto it = object.find("size");
    if (it == object.end() || !it->is_number()) {
        return 0;
    }
    const double value = it->get<double>();
    if (!(value >= 0)) {
        return -1; // negative or NaN: fails every size check
    }
    return clampToInt64(value, 0, std::numeric_limits<qint64>::max());
}

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isUnsafe(char32_t c)
{
    static constexpr std::array<char32_t, 9> kReserved = {U'\\', U'/', U':', U'*', U'?', U'"', U'<', U'>', U'|'};
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiControl(c) ||
           std::find(kReserved.begin(), kReserved.end(), c) != kReserved.end();
}

bool isDeviceName(const QString &name)
{
    // Windows takes "CON.txt" or "nul .tar.gz" as the device as well: only the part before the first dot counts.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList kDevices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL")};
    if (kDevices.contains(base)) {
        return true;
    }
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

QString partialPath(const QString &path)
{
    return path + QLatin1String(kPartialSuffix);
}

qsizetype utf8Bytes(QStringView text)
{
    return text.toUtf8().size();
}

// The longest start of `text` of whole characters (a base with its marks, a surrogate pair) that
// takes at most `maxBytes` in UTF-8.
QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    if (utf8Bytes(text) <= maxBytes) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes += utf8Bytes(QStringView(text).mid(kept, next - kept));
        if (bytes > maxBytes) {
            break;
        }
        kept = next;
    }
    return text.left(kept);
}

// `stem` cut so that it fits before `suffix` (a number, an extension) within the name limit. A stem
// cut short loses trailing dots and spaces, which Windows would drop from a name.
QString fitName(const QString &stem, const QString &suffix)
{
    QString fitted = cutToBytes(stem, kMaxFinalNameBytes - utf8Bytes(suffix));
    if (fitted.size() < stem.size()) {
        while (!fitted.isEmpty() && (fitted.endsWith(QLatin1Char('.')) || fitted.endsWith(QLatin1Char(' ')))) {
            fitted.chop(1);
        }
    }
    return fitted + suffix;
}

// A chunk exactly as this program (and a browser's JSON.stringify) writes it:
// {"type":"fileChunk","id":"<printable ASCII>","index":<digits>,"data":"<Base64>"}. Chunks are the bulk
// of a transfer and nearly all of their text is the Base64, which a general JSON reader copies byte by
// byte; this shape is read in place. Anything else, even valid JSON of another layout, is left to the
// general reader, so both give the same frame.
std::optional<FileFrame> readCanonicalChunk(const QByteArray &message)
{
    static constexpr QByteArrayView kHead = "{\"type\":\"fileChunk\",\"id\":\"";
    static constexpr QByteArrayView kIndex = "\",\"index\":";
    static constexpr QByteArrayView kData = ",\"data\":\"";
    static constexpr QByteArrayView kTail = "\"}";
    const QByteArrayView text(message);
    if (!text.startsWith(kHead) || !text.endsWith(kTail)) {
        return std::nullopt;
    }
    qsizetype at = kHead.size();
    const qsizetype idStart = at;
    // Printable ASCII without quote or backslash: the id needs no unescaping and is valid UTF-8.
    while (at < text.size() && text[at] >= 0x20 && text[at] < 0x7F && text[at] != '"' && text[at] != '\\') {
        ++at;
    }
    const QByteArrayView id = text.sliced(idStart, at - idStart);
    if (!text.sliced(at).startsWith(kIndex)) {
        return std::nullopt;
    }
    at += kIndex.size();
    // A plain integer: "-", fractions, exponents and leading zeros go to the general reader.
    const qsizetype indexStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    const qsizetype digits = at - indexStart;
    if (digits == 0 || digits > 15 || (digits > 1 && text[indexStart] == '0')) {
        return std::nullopt;
    }
    if (!text.sliced(at).startsWith(kData)) {
        return std::nullopt;
    }
    at += kData.size();
    const qsizetype dataStart = at;
    const qsizetype dataEnd = text.size() - kTail.size();
    if (dataEnd < dataStart) {
        return std::nullopt;
    }
    const QByteArrayView data = text.sliced(dataStart, dataEnd - dataStart);
    // An escape or a stray quote means JSON that only the general reader reads right.
    if (data.contains('\\') || data.contains('"')) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(data.data(), data.size()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        // Whatever is wrong with it, the general reader words the error.
        return std::nullopt;
    }
    FileFrame frame;
    frame.type = FileFrame::Type::chunk;
    frame.id = QString::fromLatin1(id);
    frame.name = QString::fromLatin1(kFallbackName);
    frame.data = std::move(*decoded);
    return frame;
}

} // namespace

std::optional<FileFrame> parseFileFrame(const QByteArray &message, bool isBinary, QString *error)
{
    Q_UNUSED(isBinary) // the JSON reader takes UTF-8 strictly either way
    if (std::optional<FileFrame> chunk = readCanonicalChunk(message)) {
        return chunk;
    }
    const std::optional<Json> object = lenient::parseObject(message);
    if (!object) {
        *error = QStringLiteral("JSON nesnesi degil");
        return std::nullopt;
    }
    const QString type = lenient::string(*object, "type");
    FileFrame frame;
    if (type == QLatin1String("file-offer")) {
        frame.type = FileFrame::Type::offer;
    } else if (type == QLatin1String("file-decision")) {
        frame.type = FileFrame::Type::decision;
    } else if (type == QLatin1String("fileStart")) {
        frame.type = FileFrame::Type::start;
    } else if (type == QLatin1String("fileChunk")) {
        frame.type = FileFrame::Type::chunk;
    } else if (type == QLatin1String("fileEnd")) {
        frame.type = FileFrame::Type::end;
    } else if (type == QLatin1String("file-clipboard-set")) {
        frame.type = FileFrame::Type::clipboardSet;
    } else if (type == QLatin1String("file-clipboard-paste-request")) {
        frame.type = FileFrame::Type::pasteRequest;
    } else {
        error->clear(); // other types belong to nobody here: ignored without a word
        return std::nullopt;
    }
    frame.id = lenient::string(*object, "id");
    frame.name = lenient::string(*object, "name", QString::fromLatin1(kFallbackName));
    frame.size = sizeField(*object);
    frame.accepted = lenient::strictTrue(*object, "accepted");
    if (frame.type == FileFrame::Type::chunk) {
        const auto data = object->find("data");
        if (data != object->end() && data->is_string()) {
            const std::string &text = data->get_ref<const std::string &>();
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                *error = QStringLiteral("gecersiz Base64");
                return std::nullopt;
            }
            frame.data = std::move(*decoded);
        }
    }
    return frame;
}

QString fileOfferMessage(const QString &id, const QString &name, qint64 size)
{
    Json message = {{"type", "file-offer"}, {"id", toUtf8(id)}, {"name", toUtf8(name)}, {"size", size}};
    return QString::fromStdString(dumpJson(message));
}

QString fileDecisionMessage(const QString &id, bool accepted)
{
    Json message = {{"type", "file-decision"}, {"id", toUtf8(id)}, {"accepted", accepted}};
    return QString::fromStdString(dumpJson(message));
}

QString fileStartMessage(const QString &id, const QString &name, qint64 size)
{
    Json message = {{"type", "fileStart"}, {"id", toUtf8(id)}, {"name", toUtf8(name)}, {"size", size}};
    return QString::fromStdString(dumpJson(message));
}

QByteArray fileChunkMessage(const QString &id, qint64 index, const QByteArray &bytes)
{
    // Built by hand: the Base64 text needs no escaping and is the bulk of every chunk.
    const QByteArray quotedId = QByteArray::fromStdString(dumpJson(Json(toUtf8(id))));
    QByteArray message;
    // One allocation: the Base64 text (4 bytes for every 3) dominates.
    message.reserve(64 + quotedId.size() + (bytes.size() + 2) / 3 * 4);
    message += QByteArrayLiteral("{\"type\":\"fileChunk\",\"id\":");
    message += quotedId;
    message += QByteArrayLiteral(",\"index\":");
    message += QByteArray::number(index);
    message += QByteArrayLiteral(",\"data\":\"");
    message += bytes.toBase64();
    message += QByteArrayLiteral("\"}");
    return message;
}

QString fileEndMessage(const QString &id)
{
    Json message = {{"type", "fileEnd"}, {"id", toUtf8(id)}};
    return QString::fromStdString(dumpJson(message));
}

QString fileClipboardSetMessage(const QString &name, qint64 size)
{
    Json message = {{"type", "file-clipboard-set"}, {"name", toUtf8(name)}, {"size", size}};
    return QString::fromStdString(dumpJson(message));
}

QString fileClipboardPasteRequestMessage()
{
    return QStringLiteral("{\"type\":\"file-clipboard-paste-request\"}");
}

QString safeReceivedFileName(const QString &name)
{
    QString safe;
    for (const char32_t c : name.toUcs4()) {
        if (isUnsafe(c)) {
            safe += QLatin1Char('_');
        } else {
            safe += QString::fromUcs4(&c, 1);
        }
    }
    while (!safe.isEmpty() && (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))) {
        safe.chop(1);
    }
    if (safe.trimmed().isEmpty()) {
        return QString::fromLatin1(kFallbackName);
    }
    if (isDeviceName(safe)) {
        safe.prepend(QLatin1Char('_'));
    }
    if (utf8Bytes(safe) > kMaxFinalNameBytes) {
        const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
        const bool keepsExtension = dot > 0 && safe.size() - dot <= kMaxKeptExtensionChars;
        safe = keepsExtension ? fitName(safe.left(dot), safe.mid(dot)) : fitName(safe, {});
    }
    return safe;
}

QString freeTargetPath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // The number goes before the last extension; a name that only starts with a dot keeps it whole,
    // and so does one whose "extension" is too long to be one.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0 && name.size() - dot <= kMaxKeptExtensionChars;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int n = 0;; ++n) {
        // A number makes the name longer: the stem gives way so that it still fits.
        const QString candidate =
            dir.filePath(n == 0 ? name : fitName(stem, QStringLiteral(" (%1)%2").arg(n).arg(extension)));
        if (!QFileInfo::exists(candidate) && !QFileInfo::exists(partialPath(candidate))) {
            return candidate;
        }
    }
}

QString partialPathFor(const QString &path)
{
    return partialPath(path);
}

QString kilobytesText(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

qint64 mebibytesRounded(qint64 bytes)
{
    return (bytes + 512 * 1024) / (1024 * 1024);
}

} // namespace lumo
