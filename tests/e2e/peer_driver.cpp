// The real application (splash, frame, shell, pages) with a line-command driver on stdin, so an
// end-to-end test can steer two instances on two X displays. One reply line per command on stdout:
// "ok <json>" or "err <text>", led by the command's tag when it has one ("#7 names" gets "#7 ok ..."),
// so that a late reply is never read as the answer to a later command. Closing stdin ends the
// process, so a test that dies takes its peers with it.
//
// The desktop's file and folder dialogs can't be scripted from outside: this build of the app picks
// from answers queued over stdin ("pick-file", "pick-folder") instead, and a pick with nothing
// queued is a cancel. Texts are judged by what was really painted: every text a widget showed (its
// accessible name and description, as assistive tools read them) is noted, so that a passing toast
// or progress banner can be asked for after it went ("seen").
//
// A detached viewer window is a further process of this same program, started by the main window
// with "multi_window"; its stdin belongs to the application (the main window writes the window's
// bridge ticket there). When LUMO_E2E_CHILD_DRIVER names a local socket, such a window takes its
// commands from there and answers there, so the test can steer it as a third peer.
#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/lumo_application.h"
#include "app/service_locator.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "platform/folder_picker/fake/fake_folder_picker.h"
#include "platform/system/termination_request.h"
#include "remote/session/viewer_session.h"
#include "remote/host/host_page.h"
#include "remote/host/host_session_texts.h"
#include "remote/session/host_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_input.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/viewer/viewer_session_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace {

using lumo::HostPage;
using lumo::ViewerSessionView;

constexpr int kPollMs = 50;

template <typename T>
T *firstWidget()
{
    T *hidden = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *candidate = qobject_cast<T *>(widget)) {
            if (candidate->isVisible()) {
                return candidate;
            }
            if (hidden == nullptr) {
                hidden = candidate;
            }
        }
    }
    return hidden;
}

// Visible ones first; a hidden one only when nothing visible has the name.
QWidget *findNamed(const QString &name)
{
    QWidget *hidden = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() != name) {
            continue;
        }
        if (widget->isVisible()) {
            return widget;
        }
        if (hidden == nullptr) {
            hidden = widget;
        }
    }
    return hidden;
}

// A field may be a container around its line edit.
QWidget *textInputOf(QWidget *widget)
{
    if (qobject_cast<QLineEdit *>(widget) != nullptr) {
        return widget;
    }
    for (QLineEdit *edit : widget->findChildren<QLineEdit *>()) {
        if (edit->isVisible()) {
            return edit;
        }
    }
    return widget;
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::optional<double> fraction(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= 0.0 && value <= 1.0)) {
        return std::nullopt;
    }
    return value;
}

QString accessibleText(QWidget *widget, QAccessible::Text which)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(which) : QString();
}

bool isButton(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr && accessible->role() == QAccessible::Button;
}

// Every text a widget painted since the last "forget-seen": names and descriptions as assistive
// tools read them. Bounded: past the limit the journal starts over, which only a runaway test reaches.
class TextJournal final : public QObject {
public:
    static constexpr qsizetype kMaxTexts = 20000;

    [[nodiscard]] QJsonArray matching(const QString &part) const
    {
        QJsonArray found;
        for (const QString &text : m_texts) {
            if (text.contains(part)) {
                found.append(text);
            }
        }
        return found;
    }
    void forget()
    {
        m_texts.clear();
        m_known.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            note(accessibleText(widget, QAccessible::Name));
            note(accessibleText(widget, QAccessible::Description));
        }
        return false;
    }

private:
    void note(const QString &text)
    {
        if (text.isEmpty() || m_known.contains(text)) {
            return;
        }
        if (m_texts.size() >= kMaxTexts) {
            forget();
        }
        m_known.insert(text);
        m_texts.append(text);
    }

    QStringList m_texts; // in the order first painted
    QSet<QString> m_known;
};

class PeerDriver final : public QObject {
public:
    PeerDriver(int commandFd, std::shared_ptr<lumo::platform::FakeFolderPicker> picker)
        : m_commandFd(commandFd), m_stdin(commandFd, QSocketNotifier::Read), m_picker(std::move(picker))
    {
        connect(&m_stdin, &QSocketNotifier::activated, this, [this] { readInput(); });
        qApp->installEventFilter(&m_journal);
    }
    ~PeerDriver() override { delete m_textProbe; }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t count = ::read(m_commandFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            return;
        }
        if (count <= 0) {
            m_stdin.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_input.append(buffer, static_cast<qsizetype>(count));
        qsizetype end = 0;
        while ((end = m_input.indexOf('\n')) >= 0) {
            m_lines.push_back(QString::fromUtf8(m_input.left(end)).trimmed());
            m_input.remove(0, end + 1);
        }
        runNext();
    }

    // One command at a time: a wait answers later, and the lines behind it wait their turn.
    void runNext()
    {
        while (!m_busy && !m_lines.empty()) {
            const QString line = m_lines.front();
            m_lines.pop_front();
            if (!line.isEmpty()) {
                run(line);
            }
        }
    }

    void reply(const QString &text)
    {
        const QByteArray bytes = (m_tag.isEmpty() ? text : m_tag + QLatin1Char(' ') + text).toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }
    void ok(const QJsonObject &result = {}) { reply(QStringLiteral("ok ") + jsonText(result)); }
    void err(const QString &text) { reply(QStringLiteral("err ") + text); }

    void run(QString line)
    {
        m_tag.clear();
        if (line.startsWith(QLatin1Char('#'))) {
            m_tag = line.section(QLatin1Char(' '), 0, 0);
            line = line.section(QLatin1Char(' '), 1);
        }
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (command == QLatin1String("click")) {
            click(args);
        } else if (command == QLatin1String("type")) {
            type(args.value(0), rest.section(QLatin1Char(' '), 1));
        } else if (command == QLatin1String("clear")) {
            clearText(args.value(0));
        } else if (command == QLatin1String("key")) {
            key(args.value(0), args.value(1));
        } else if (command == QLatin1String("wait-visible")) {
            waitVisible(args.value(0).split(QLatin1Char('|'), Qt::SkipEmptyParts), args.value(1).toInt());
        } else if (command == QLatin1String("names")) {
            visibleNames();
        } else if (command == QLatin1String("host-state")) {
            hostState();
        } else if (command == QLatin1String("viewer-state")) {
            viewerState();
        } else if (command == QLatin1String("surface-click")) {
            surfaceClick(args.value(0), args.value(1));
        } else if (command == QLatin1String("surface-type")) {
            surfaceType(rest);
        } else if (command == QLatin1String("surface-chars")) {
            // Base64 of UTF-8, so that any character survives the one-line command.
            surfaceChars(QString::fromUtf8(QByteArray::fromBase64(rest.toLatin1())));
        } else if (command == QLatin1String("toasts")) {
            shownToasts();
        } else if (command == QLatin1String("text-probe")) {
            textProbe();
        } else if (command == QLatin1String("text-probe-close")) {
            if (m_textProbe != nullptr) {
                m_textProbe->hide();
            }
            ok();
        } else if (command == QLatin1String("text-probe-get")) {
            ok({{QStringLiteral("text"), m_textProbe != nullptr ? m_textProbe->text() : QString()},
                {QStringLiteral("focused"), m_textProbe != nullptr && m_textProbe->hasFocus()}});
        } else if (command == QLatin1String("clipboard-set")) {
            // Base64, so that any text survives the one-line command.
            QApplication::clipboard()->setText(QString::fromUtf8(QByteArray::fromBase64(rest.toLatin1())));
            ok();
        } else if (command == QLatin1String("clipboard-get")) {
            ok(QJsonObject{{QStringLiteral("text"), QApplication::clipboard()->text()}});
        } else if (command == QLatin1String("press")) {
            press(rest);
        } else if (command == QLatin1String("wait-button")) {
            waitButton(rest.section(QLatin1Char(' '), 1), args.value(0).toInt());
        } else if (command == QLatin1String("seen")) {
            ok({{QStringLiteral("texts"), m_journal.matching(rest)}});
        } else if (command == QLatin1String("forget-seen")) {
            m_journal.forget();
            ok();
        } else if (command == QLatin1String("pick-file")) {
            m_picker->fileAnswers.push_back([path = rest.toStdString()] { return path; });
            ok();
        } else if (command == QLatin1String("pick-folder")) {
            m_picker->folderAnswers.push_back([path = rest.toStdString()] { return path; });
            ok();
        } else if (command == QLatin1String("picks")) {
            ok({{QStringLiteral("files"), m_picker->filePicks},
                {QStringLiteral("folders"), m_picker->folderPicks},
                {QStringLiteral("filesQueued"), qint64(m_picker->fileAnswers.size())},
                {QStringLiteral("foldersQueued"), qint64(m_picker->folderAnswers.size())}});
        } else if (command == QLatin1String("memory")) {
            memory();
        } else if (command == QLatin1String("quit")) {
            ok();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        } else {
            err(QStringLiteral("unknown command ") + command);
        }
    }

    // The allocator's view of the heap (glibc), so a bench can tell memory in use from freed memory
    // that the allocator keeps; and how many widgets exist.
    void memory()
    {
        const struct mallinfo2 info = mallinfo2();
        ok({{QStringLiteral("usedKib"), double(info.uordblks) / 1024.0},
            {QStringLiteral("freeKib"), double(info.fordblks) / 1024.0},
            {QStringLiteral("mappedKib"), double(info.hblkhd) / 1024.0},
            {QStringLiteral("arenaKib"), double(info.arena) / 1024.0},
            {QStringLiteral("widgets"), qint64(QApplication::allWidgets().size())}});
    }

    // Enabled and shown, or an error the caller can retry on.
    QWidget *target(const QString &name)
    {
        QWidget *widget = findNamed(name);
        if (widget == nullptr) {
            err(QStringLiteral("no widget ") + name);
            return nullptr;
        }
        if (!widget->isVisible() || !widget->isEnabled()) {
            err(QStringLiteral("not ready ") + name);
            return nullptr;
        }
        return widget;
    }

    void click(const QStringList &args)
    {
        QWidget *widget = target(args.value(0));
        if (widget == nullptr) {
            return;
        }
        QPoint at = widget->rect().center();
        if (args.size() >= 3) {
            const auto fx = fraction(args.at(1));
            const auto fy = fraction(args.at(2));
            if (!fx || !fy) {
                err(QStringLiteral("bad fractions"));
                return;
            }
            at = QPoint(qRound(*fx * (widget->width() - 1)), qRound(*fy * (widget->height() - 1)));
        }
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        ok();
    }

    void type(const QString &name, const QString &text)
    {
        QWidget *widget = target(name);
        if (widget == nullptr) {
            return;
        }
        QWidget *input = textInputOf(widget);
        input->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(input, text);
        auto *edit = qobject_cast<QLineEdit *>(input);
        ok({{QStringLiteral("text"), edit != nullptr ? edit->text() : QString()}});
    }

    // A field that keeps what was typed last time (a dialog opened again) starts empty.
    void clearText(const QString &name)
    {
        QWidget *widget = target(name);
        if (widget == nullptr) {
            return;
        }
        auto *edit = qobject_cast<QLineEdit *>(textInputOf(widget));
        if (edit == nullptr) {
            err(QStringLiteral("no text field ") + name);
            return;
        }
        edit->clear();
        ok();
    }

    void key(const QString &name, const QString &keyName)
    {
        const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
        bool known = false;
        const int value = keys.keyToValue(("Key_" + keyName.toLatin1()).constData(), &known);
        if (!known) {
            err(QStringLiteral("unknown key ") + keyName);
            return;
        }
        QWidget *widget = target(name);
        if (widget == nullptr) {
            return;
        }
        QWidget *input = textInputOf(widget);
        input->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(input, static_cast<Qt::Key>(value));
        ok();
    }

    // The one shown button with this accessible name; an error when none or several are.
    QWidget *buttonLabelled(const QString &label, QString *error)
    {
        QList<QWidget *> shown;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->isVisible() && isButton(widget) && accessibleText(widget, QAccessible::Name) == label) {
                shown.append(widget);
            }
        }
        if (shown.size() != 1) {
            *error = (shown.isEmpty() ? QStringLiteral("no button ") : QStringLiteral("several buttons ")) + label;
            return nullptr;
        }
        if (!shown.first()->isEnabled()) {
            *error = QStringLiteral("not ready ") + label;
            return nullptr;
        }
        return shown.first();
    }

    void press(const QString &label)
    {
        QString error;
        QWidget *button = buttonLabelled(label, &error);
        if (button == nullptr) {
            err(error);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ok();
    }

    // Until exactly one enabled button with the label is shown.
    void waitButton(const QString &label, int timeoutMs)
    {
        m_busy = true;
        const QDeadlineTimer deadline(timeoutMs);
        auto *timer = new QTimer(this);
        timer->setInterval(kPollMs);
        connect(timer, &QTimer::timeout, this, [this, timer, label, deadline] {
            QString error;
            const bool found = buttonLabelled(label, &error) != nullptr;
            if (!found && !deadline.hasExpired()) {
                return;
            }
            timer->stop();
            timer->deleteLater();
            if (found) {
                ok({{QStringLiteral("label"), label}});
            } else {
                err(QStringLiteral("timeout ") + error);
            }
            m_busy = false;
            runNext();
        });
        timer->start();
    }

    void waitVisible(const QStringList &names, int timeoutMs)
    {
        if (names.isEmpty()) {
            err(QStringLiteral("no names"));
            return;
        }
        m_busy = true;
        // Real time: the GUI thread may be too busy for the ticks to come on time.
        const QDeadlineTimer deadline(timeoutMs);
        auto *timer = new QTimer(this);
        timer->setInterval(kPollMs);
        connect(timer, &QTimer::timeout, this, [this, timer, names, deadline] {
            for (const QString &name : names) {
                QWidget *widget = findNamed(name);
                if (widget != nullptr && widget->isVisible()) {
                    timer->stop();
                    timer->deleteLater();
                    ok({{QStringLiteral("name"), name}});
                    m_busy = false;
                    runNext();
                    return;
                }
            }
            if (deadline.hasExpired()) {
                timer->stop();
                timer->deleteLater();
                err(QStringLiteral("timeout ") + names.join(QLatin1Char('|')));
                m_busy = false;
                runNext();
            }
        });
        timer->start();
    }

    // For finding out what a screen offers when a name isn't there.
    void visibleNames()
    {
        QJsonArray names;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->isVisible() && !widget->objectName().isEmpty() &&
                !widget->objectName().startsWith(QLatin1String("qt_"))) {
                names.append(widget->objectName());
            }
        }
        ok({{QStringLiteral("names"), names}});
    }

    void hostState()
    {
        HostPage *page = firstWidget<HostPage>();
        if (page == nullptr || page->session() == nullptr) {
            err(QStringLiteral("no host page"));
            return;
        }
        const lumo::HostSession &session = *page->session();
        ok({{QStringLiteral("sessionId"), optionalText(session.sessionId())},
            {QStringLiteral("code"), optionalText(session.code())},
            {QStringLiteral("password"), optionalText(session.password())},
            {QStringLiteral("sharing"), session.sharing()},
            {QStringLiteral("peerConnected"), session.peerConnected()},
            {QStringLiteral("statusText"), lumo::hostStatusText(session.status())}});
    }

    lumo::VideoSurface *surface()
    {
        auto *surface = firstWidget<lumo::VideoSurface>();
        if (surface == nullptr || !surface->isVisible()) {
            err(QStringLiteral("no video surface"));
            return nullptr;
        }
        return surface;
    }

    void viewerState()
    {
        ViewerSessionView *view = firstWidget<ViewerSessionView>();
        if (view == nullptr || view->session() == nullptr) {
            err(QStringLiteral("no viewer session"));
            return;
        }
        const lumo::ViewerSession &session = *view->session();
        auto *surface = firstWidget<lumo::VideoSurface>();
        int views = 0;
        for (QWidget *widget : QApplication::allWidgets()) {
            views += qobject_cast<ViewerSessionView *>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        ok({{QStringLiteral("statusText"), lumo::viewerStatusText(session.status())},
            {QStringLiteral("views"), views},
            {QStringLiteral("busy"), session.busy()},
            {QStringLiteral("failed"), session.failed()},
            {QStringLiteral("connected"), session.connected()},
            {QStringLiteral("surfaceVisible"), surface != nullptr && surface->isVisible()},
            {QStringLiteral("frameWidth"), surface != nullptr ? surface->frameSize().width() : 0},
            {QStringLiteral("frameHeight"), surface != nullptr ? surface->frameSize().height() : 0},
            {QStringLiteral("framesPainted"), surface != nullptr ? double(surface->framesPainted()) : 0.0}});
    }

    // Fractions of the picture, mapped through the rectangle the surface paints it in.
    void surfaceClick(const QString &fxText, const QString &fyText)
    {
        const auto fx = fraction(fxText);
        const auto fy = fraction(fyText);
        if (!fx || !fy) {
            err(QStringLiteral("bad fractions"));
            return;
        }
        lumo::VideoSurface *video = surface();
        if (video == nullptr) {
            return;
        }
        const lumo::PictureRect picture =
            lumo::videoContentRect(QSizeF(video->size()), video->frameSize(), video->fitContain());
        const QPoint at(qRound(picture.left + *fx * picture.width()), qRound(picture.top + *fy * picture.height()));
        QTest::mouseMove(video, at);
        QTest::mouseClick(video, Qt::LeftButton, Qt::NoModifier, at);
        ok({{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}});
    }

    void surfaceType(const QString &text)
    {
        lumo::VideoSurface *video = surface();
        if (video == nullptr) {
            return;
        }
        video->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(video, text);
        ok();
    }

    // Characters as a keyboard types them into the picture, with the key events the X11 platform
    // gives: the key value is the character's upper case (Key_I for a dotless i), and Shift is
    // pressed around a capital.
    void surfaceChars(const QString &text)
    {
        lumo::VideoSurface *video = surface();
        if (video == nullptr) {
            return;
        }
        video->setFocus(Qt::OtherFocusReason);
        for (const QChar c : text) {
            const QString typed(c);
            const bool isCapital = c.isUpper();
            const auto key = static_cast<Qt::Key>(c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode());
            const Qt::KeyboardModifiers modifiers = isCapital ? Qt::ShiftModifier : Qt::NoModifier;
            if (isCapital) {
                QTest::sendKeyEvent(QTest::Press, video, Qt::Key_Shift, QString(), Qt::ShiftModifier);
            }
            QTest::sendKeyEvent(QTest::Press, video, key, typed, modifiers);
            QTest::sendKeyEvent(QTest::Release, video, key, typed, modifiers);
            if (isCapital) {
                QTest::sendKeyEvent(QTest::Release, video, Qt::Key_Shift, QString(), Qt::NoModifier);
            }
        }
        ok();
    }

    // The toasts on screen now, with where they lie in their window: a toast that came and went at
    // once was painted, but nobody could read it.
    void shownToasts()
    {
        QJsonArray toasts;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->objectName() != QLatin1String("toast") || !widget->isVisible()) {
                continue;
            }
            const QRect inWindow(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
            toasts.append(QJsonObject{
                {QStringLiteral("text"), widget->accessibleDescription()},
                {QStringLiteral("insideWindow"), widget->window()->rect().intersects(inWindow)},
                {QStringLiteral("windowVisible"), widget->window()->isVisible() && !widget->window()->isMinimized()},
            });
        }
        ok({{QStringLiteral("toasts"), toasts}});
    }

    // An empty text field in a window of its own, on top and with the keyboard focus, for what the
    // other side types into this desktop.
    void textProbe()
    {
        if (m_textProbe == nullptr) {
            m_textProbe = new QLineEdit;
            m_textProbe->setObjectName(QStringLiteral("textProbe"));
            m_textProbe->setWindowFlag(Qt::FramelessWindowHint);
            m_textProbe->setGeometry(40, 40, 480, 40);
        }
        m_textProbe->clear();
        m_textProbe->show();
        m_textProbe->raise();
        m_textProbe->activateWindow();
        m_textProbe->setFocus(Qt::OtherFocusReason);
        ok();
    }

    int m_commandFd;
    QSocketNotifier m_stdin;
    QPointer<QLineEdit> m_textProbe;
    std::shared_ptr<lumo::platform::FakeFolderPicker> m_picker;
    TextJournal m_journal;
    QByteArray m_input;
    std::deque<QString> m_lines;
    QString m_tag; // of the command being answered
    bool m_busy = false;
};

// The driver's commands come from one connection to the test's socket at `path`, and its stdout
// goes there: the descriptor to read commands from, or -1. Stdin stays the application's.
int commandsFromSocket(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::dup2(fd, STDOUT_FILENO) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace lumo;
    int commandFd = STDIN_FILENO;
    if (argc > 1 && qstrcmp(argv[1], "multi_window") == 0) {
        const QByteArray path = qgetenv("LUMO_E2E_CHILD_DRIVER");
        if (!path.isEmpty()) {
            commandFd = commandsFromSocket(path);
            if (commandFd < 0) {
                std::fprintf(stderr, "detached window: the test's command socket can't be reached\n");
                return 1;
            }
        }
    }
    ErrorHooks errorHooks(std::make_shared<RemoteLog>());
    std::unique_ptr<LumoApplication> app;
    try {
        app = std::make_unique<LumoApplication>(argc, argv, errorHooks);
    } catch (...) {
        return 1;
    }

    // Asked to end (logout, a terminal's Ctrl+C): leave the event loop at once (quit() would let a
    // window hold the end up) and end the ordinary way, so nothing is left behind.
    platform::quitOnTerminationRequest([] { QCoreApplication::exit(0); });

    int exitCode = 0;
    {
        ServiceLocator services;
        // Picks come from the driver; Downloads is the user's, as the desktop's dialogs report it.
        auto picker = std::make_shared<platform::FakeFolderPicker>();
        if (const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
            !downloads.isEmpty()) {
            picker->downloads = downloads.toStdString();
        }
        BootstrapSteps steps = BootstrapSteps::standard(services, errorHooks);
        steps.registerServices = [&services, picker, registerStandard = std::move(steps.registerServices)] {
            registerStandard();
            services.registerLazySingleton<platform::FolderPicker>([picker] { return picker; });
        };
        AppWindow window;
        spawn(runBootstrap(window, app->arguments(), std::move(steps)));
        PeerDriver driver(commandFd, picker);
        exitCode = app->exec();
        services.reset();
    }
    return exitCode;
}
