#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace lumo {

// The entry of the new-connection dialog. The workspace keeps it for as long as it is open, so the
// dialog shows what was typed last each time it opens.
struct NewConnectionEntry {
    QString codeText; // as shown: "1 234 567"
    QString password;
    bool passwordVisible = false;
};

// Shows the "Yeni Baglanti" dialog over `context` and completes when it closes. "Baglan" and Enter
// in the password field run `connect` (the workspace's openViewerTab), then the dialog closes.
// "Kapat" and a click beside the card close it without connecting.
QCoro::Task<> openNewConnectionDialog(QWidget *context, std::shared_ptr<NewConnectionEntry> entry,
                                      std::function<void()> connect);

} // namespace lumo
