#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumo {

// Sizes on the "files" channel. Whatever the session's limit says, no file over kMaxStreamBytes is
// streamed or accepted: each side holds at most one file's bytes on the way.
inline constexpr qint64 kFileChunkBytes = 14336;
inline constexpr qint64 kMaxStreamBytes = 80LL * 1024 * 1024;

// One message of the "files" channel, read leniently: absent fields take their defaults, sizes are
// clamped before conversion (negative sizes become -1 so that they fail every check).
struct FileFrame {
    enum class Type { offer, decision, start, chunk, end, clipboardSet, pasteRequest };
    Type type = Type::offer;
    QString id;
    QString name;
    qint64 size = 0;
    bool accepted = false; // only the JSON value true
    QByteArray data; // a chunk's decoded bytes
};

// The frame in a text (or strict UTF-8 binary) message. None with `error` set when the message is
// broken, none with `error` empty for a well-formed message of another type.
[[nodiscard]] std::optional<FileFrame> parseFileFrame(const QByteArray &message, bool isBinary, QString *error);

[[nodiscard]] QString fileOfferMessage(const QString &id, const QString &name, qint64 size);
[[nodiscard]] QString fileDecisionMessage(const QString &id, bool accepted);
[[nodiscard]] QString fileStartMessage(const QString &id, const QString &name, qint64 size);
[[nodiscard]] QByteArray fileChunkMessage(const QString &id, qint64 index, const QByteArray &bytes);
[[nodiscard]] QString fileEndMessage(const QString &id);
[[nodiscard]] QString fileClipboardSetMessage(const QString &name, qint64 size);
[[nodiscard]] QString fileClipboardPasteRequestMessage();

// A file name from the peer made safe for either system's file system: reserved and control
// characters (bidi controls and both systems' path separators too) become "_", trailing dots and spaces go, and
// empty names, "." / ".." and Windows device names (with any extension) get a safe stand-in. A long
// name is cut in whole characters, keeping its extension, so that it and its temporary
// (".lumopart" added) stay within the 255 bytes a file name may take.
[[nodiscard]] QString safeReceivedFileName(const QString &name);
// `name` in `folder`, or the first free "name (n).ext" when a file (or the temporary of another
// transfer) of that name already exists, its name cut to make room for the number; never a path
// that exists.
[[nodiscard]] QString freeTargetPath(const QString &folder, const QString &name);
// Bytes as kilobytes with one decimal ("1.5" for 1,536).
// Where a file is written until it is complete, so that a cut transfer never looks finished.
[[nodiscard]] QString partialPathFor(const QString &path);
[[nodiscard]] QString kilobytesText(qint64 bytes);
// A limit in whole MiB for the limit message.
[[nodiscard]] qint64 mebibytesRounded(qint64 bytes);

} // namespace lumo
