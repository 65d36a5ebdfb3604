#pragma once

#include "remote/host/capture_source_list.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_prompts.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace lumo {

class CaptureSourceTile;
class DialogActionButton;

// The card that asks what to share: one whole screen or one window, listed with live thumbnails.
// What it lists is a CaptureSourceList (refreshed every 3 s unless told otherwise), first loaded
// after the card's first frame; every change of the list goes through rebuild(). GUI thread only.
//
// The answer leaves through finished(), once: the chosen source, or null for "Iptal", the close
// button and Escape. Closing stops nothing by itself; destroying the card ends its timer and
// subscriptions.
class CaptureSourcePicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRefreshInterval{3000};
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 560;

    explicit CaptureSourcePicker(DesktopCapturer &capturer,
                                 std::chrono::milliseconds refreshInterval = kRefreshInterval,
                                 QWidget *parent = nullptr);
    ~CaptureSourcePicker() override;

    [[nodiscard]] CaptureSourceType sourceType() const { return m_list->sourceType(); }
    [[nodiscard]] QPointer<CaptureSource> selected() const { return m_list->selected(); }
    [[nodiscard]] bool isLoading() const { return m_list->isLoading(); }
    [[nodiscard]] std::optional<QString> errorText() const { return m_list->errorText(); }
    // Ids of the listed sources, in insertion order.
    [[nodiscard]] QStringList sourceIds() const { return m_list->sourceIds(); }
    [[nodiscard]] bool isRefreshing() const { return m_list->isRefreshing(); }
    [[nodiscard]] bool isClosed() const { return m_list->isClosed(); }
    // The tiles shown, in grid order.
    [[nodiscard]] QList<CaptureSourceTile *> tiles() const;
    // The text shown instead of the grid (error or "Kaynak bulunamadi."); empty while not shown.
    [[nodiscard]] QString bodyMessage() const;

    [[nodiscard]] QAbstractButton *chip(CaptureSourceType type) const;
    [[nodiscard]] QAbstractButton *closeButton() const;
    [[nodiscard]] DialogActionButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] DialogActionButton *shareButton() const { return m_share; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;

    // What the controls do.
    void chooseType(CaptureSourceType type);
    void select(CaptureSource *source);
    void confirm();
    void cancel();

Q_SIGNALS:
    void finished(QPointer<lumo::CaptureSource> source);
    // After every rebuild.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go round the card's controls only, never onto the page behind.
    bool focusNextPrevChild(bool next) override;

private:
    void finish(QPointer<CaptureSource> result);
    void rebuild();
    void rebuildTiles(const QList<CaptureSource *> &shown);
    void layoutTiles();
    // Arrow keys on a tile: focus the neighbouring tile in the grid; true when the key was an arrow.
    bool moveAmongTiles(int from, int key);
    void updateTabOrder();

    // The shown state; owned as a child.
    CaptureSourceList *m_list = nullptr;
    bool m_loadScheduled = false;

    QAbstractButton *m_close = nullptr;
    QAbstractButton *m_screenChip = nullptr;
    QAbstractButton *m_windowChip = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    DialogActionButton *m_cancel = nullptr;
    DialogActionButton *m_share = nullptr;
    QHash<QString, CaptureSourceTile *> m_tiles;
    QList<CaptureSourceTile *> m_tileOrder;
};

// Shows the picker of `capturer`'s sources over the content area of `context`'s window and yields
// the chosen source, or null when the user cancelled, when there is no content area to show it in,
// or when the window or the capturer went away first. The answer always arrives from the event
// loop. While the picker is up, `cancel` closes it as if the user cancelled.
QCoro::Task<QPointer<CaptureSource>>
showCaptureSourcePicker(QWidget *context, QPointer<DesktopCapturer> capturer, PickerCancel cancel = {},
                        std::chrono::milliseconds refreshInterval = CaptureSourcePicker::kRefreshInterval);

} // namespace lumo
