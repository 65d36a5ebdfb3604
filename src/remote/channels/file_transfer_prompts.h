#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

// The question a file transfer puts to the receiving user. The page answers it with its dialog;
// tests answer from a script. The answer may come after the transfer was detached: it is dropped.
class FileTransferPrompts {
public:
    virtual ~FileTransferPrompts() = default;
    // Whether to take the file; none when the dialog closed without an answer. Nobody to ask
    // (a side without a page) refuses.
    virtual QCoro::Task<std::optional<bool>> askAcceptIncomingFile(QString name, qint64 size);
};

} // namespace lumo
