/*
 * Builds the card for typing a session code and password, and waits until it closes.
 * openNewConnectionDialog puts a NewConnectionCard on an overlay route, inserts the route in the
 * host and suspends until an answer is posted. Typed values leave through the shared
 * NewConnectionEntry, because the connect callback takes no arguments. Once m_closing is set,
 * neither button of the card nor Enter in the password field acts again.
 */
#include "remote/workspace/new_connection_dialog.h"

#include "core/async.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/dialog_card_widget.h"
#include "ui/gradient_button.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/painted_button.h"
#include "ui/host_glyphs.h"
#include "ui/theme.h"
#include "remote/session/session_code_format.h"
#include "remote/workspace/workspace_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QValidator>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcNewConnection, "lumo.remote.workspace.connect")

namespace {

// The palette colours are read from the dark theme whatever theme is active.
struct NewConnectionStyle {
    int cardWidth = 560;
    QColor tileFrom = paletteFor(ThemeMode::dark).primary;
    QColor tileTo = workspaceStyle().connectTileEnd;
    QColor tileIcon = paletteFor(ThemeMode::dark).onAccent;
    int tileSize = 40;
    qreal tileRadius = 12;
    int tileIconSize = 22;
    int headingPixelSize = 15;
    int subtitlePixelSize = 13;
    int fieldLabelPixelSize = 13;
    int fieldPixelSize = 22;
    qreal fieldLetterSpacing = 3;
    int fieldHeight = 52;
    int fieldSpacing = 12;
    QColor fieldText = paletteFor(ThemeMode::dark).panelTitle;
    QColor eyeIcon = paletteFor(ThemeMode::dark).panelMutedText;
    QColor eyeIconActive = paletteFor(ThemeMode::dark).panelTitle;
    int eyeSize = 36;
    int closeButtonWidth = 120;
};

// Built at the first call and shared from then on, so the palette and workspace style are read
// once and a later change to them would not show here.
const NewConnectionStyle &dialogStyle()
{
    static const NewConnectionStyle s;
    return s;
}

QString fieldStyleSheet()
{
    // The password character is a style property of QLineEdit; "•" is U+2022 (8226).
    const WorkspaceStyle &s = workspaceStyle();
    const AppPalette p = paletteFor(ThemeMode::dark);
    // The four-argument arg() fills the places in one pass, so a percent sign inside a colour text
    // can't be taken for a place marker.
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 12px; padding: 0px 12px; lineedit-password-character: 8226; }"
                          "QLineEdit:focus { border: 1px solid %4; }")
        .arg(cssColour(s.fieldBackground), cssColour(dialogStyle().fieldText), cssColour(s.fieldBorder),
             cssColour(p.primary));
}

// Runs every edit of the code field through the digit filter and SessionCodeFormatter. A validator
// rather than a textEdited handler: QLineEdit lets a validator rewrite the text and caret in the
// same change, so the field never shows (or reports) an unformatted value.
class SessionCodeValidator final : public QValidator {
public:
    using QValidator::QValidator;

    // QLineEdit passes in the text as it would be after the edit. The formatter also gets the text
    // shown before, and its result replaces both the text and the caret position.
    State validate(QString &input, int &pos) const override
    {
        const SessionCodeEdit edit = SessionCodeFormatter::format(m_shown, input);
        input = edit.text;
        pos = edit.caret;
        m_shown = edit.text;
        // Always acceptable, or QLineEdit would hold back returnPressed.
        return Acceptable;
    }

private:
    // Mutable because validate() is const. It remembers the text of one field, so each code field
    // needs a validator of its own.
    mutable QString m_shown;
};

// The orange tile of the heading row.
class HeadingTile final : public QWidget {
public:
    explicit HeadingTile(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(dialogStyle().tileSize, dialogStyle().tileSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NewConnectionStyle &s = dialogStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, s.tileFrom);
        gradient.setColorAt(1, s.tileTo);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), s.tileRadius, s.tileRadius);
        // Centres the icon: in a 40 px tile with a 22 px icon, the centre is 20 and half is 11, so
        // the icon spans 9 to 31 on both axes.
        const qreal half = s.tileIconSize / 2.0;
        paintHostGlyph(painter, HostGlyph::monitor,
                       QRectF(QRectF(rect()).center() - QPointF(half, half), QSizeF(s.tileIconSize, s.tileIconSize)),
                       s.tileIcon);
    }
};

// Shows or hides the password; its tooltip (and so its accessible name) says which.
class EyeButton final : public PaintedButton {
public:
    explicit EyeButton(QWidget *parent) : PaintedButton(parent)
    {
        setFixedSize(dialogStyle().eyeSize, dialogStyle().eyeSize);
        setFocusPolicy(Qt::StrongFocus);
        // Gives the button its tooltip from the start, not only after the first toggle.
        setShowsPassword(false);
    }

    // Changes only the button's look. The echo mode of the field is set separately, so the card's
    // showPasswordVisibility() has to update both.
    void setShowsPassword(bool shows)
    {
        m_showsPassword = shows;
        setToolTip(shows ? QStringLiteral("Sifreyi gizle") : QStringLiteral("Sifreyi goster"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NewConnectionStyle &s = dialogStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool active = isHovered() || isDown() || showsFocusRing();
        // An inset of 8 px on each side leaves a 20 px glyph in the 36 px button; the whole button
        // still takes clicks.
        const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
        paintHostGlyph(painter, m_showsPassword ? HostGlyph::eyeOff : HostGlyph::eye, box,
                       active ? s.eyeIconActive : s.eyeIcon);
    }

private:
    bool m_showsPassword = false;
};

// The password field with its eye button inside, at the end.
class PasswordField final : public QLineEdit {
public:
    explicit PasswordField(QWidget *parent) : QLineEdit(parent), m_eye(new EyeButton(this))
    {
        // Reserves the eye's width at the end of the field, so that long text does not run under
        // the button.
        setTextMargins(0, 0, dialogStyle().eyeSize, 0);
    }

    [[nodiscard]] EyeButton *eye() const { return m_eye; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        const int side = m_eye->width();
        // Runs at every resize because the eye is a plain child that no layout places. In a field
        // 250 px wide and 52 px high, the 36 px button goes to x = 206 and y = 8.
        m_eye->move(width() - side - 8, (height() - side) / 2);
    }

private:
    EyeButton *m_eye = nullptr;
};

// Returns the same pointer, so a field can be created and styled in one expression. It takes no
// ownership.
QLineEdit *styleField(QLineEdit *field)
{
    const NewConnectionStyle &s = dialogStyle();
    field->setStyleSheet(fieldStyleSheet());
    field->setFixedHeight(s.fieldHeight);
    // Ignored makes the layout disregard the field's own width hint, so that the two fields can
    // share the row by their equal stretch.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont font = field->font();
    font.setPixelSize(s.fieldPixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, s.fieldLetterSpacing);
    // The style sheet names no font property, so the font set here is the one that shows.
    field->setFont(font);
    return field;
}

// The returned column has no parent until the caller adds it to another layout. The caption
// belongs to `parent`, and the field must have its owner already.
QVBoxLayout *labelledField(const QString &label, QLineEdit *field, QWidget *parent)
{
    const NewConnectionStyle &s = dialogStyle();
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *caption = makeDialogLabel(label, s.fieldLabelPixelSize, false, dialogCardLook().message, parent);
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return column;
}

// The card of the dialog. The entry belongs to the workspace; the card only mirrors it, writing
// every edit straight back so that a close of any kind keeps what was typed.
class NewConnectionCard final : public DialogCardWidget {
public:
    // The entry must not be null, since showEntry() and the edit handlers use it unchecked. Either
    // callback may be empty; it is then skipped.
    NewConnectionCard(std::shared_ptr<NewConnectionEntry> entry, std::function<void()> connect,
                      std::function<void()> close)
        : m_entry(std::move(entry)), m_connect(std::move(connect)), m_close(std::move(close))
    {
        const DialogCardLook &look = dialogCardLook();
        const NewConnectionStyle &s = dialogStyle();
        setObjectName(QStringLiteral("newConnectionDialog"));

        QLabel *title = makeDialogLabel(QStringLiteral("Yeni Baglanti"), look.titlePixelSize, true, look.title, this);
        title->setObjectName(QStringLiteral("newConnectionTitle"));

        auto *tile = new HeadingTile(this);
        QLabel *heading =
            makeDialogLabel(QStringLiteral("Coklu Uzak Baglanti"), s.headingPixelSize, true, look.title, this);
        QLabel *subtitle = makeDialogLabel(QStringLiteral("Her baglanti ayri sekmede. Ayni anda en fazla 8 oturum."),
                                           s.subtitlePixelSize, false, look.message, this);
        auto *headingText = new QVBoxLayout;
        headingText->setContentsMargins(0, 0, 0, 0);
        headingText->setSpacing(2);
        headingText->addWidget(heading);
        headingText->addWidget(subtitle);
        auto *headingRow = new QHBoxLayout;
        headingRow->setContentsMargins(0, 0, 0, 0);
        headingRow->setSpacing(12);
        headingRow->addWidget(tile, 0, Qt::AlignVCenter);
        headingRow->addLayout(headingText, 1);

        m_code = styleField(new QLineEdit(this));
        m_code->setObjectName(QStringLiteral("sessionCodeField"));
        m_code->setAccessibleName(QStringLiteral("Kod"));
        m_code->setPlaceholderText(QStringLiteral("1 234 567"));
        // No QLineEdit length limit: it would cut a pasted "12-34 567x89" before the filter sees
        // the digits. The formatter never shows more than SessionCodeFormatter::kMaxShownLength.
        m_code->setValidator(new SessionCodeValidator(m_code));
        m_code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);

        m_password = new PasswordField(this);
        styleField(m_password);
        m_password->setObjectName(QStringLiteral("sessionPasswordField"));
        m_password->setAccessibleName(QStringLiteral("Sifre"));
        m_password->setPlaceholderText(QStringLiteral("0000"));
        m_password->setMaxLength(4);
        // Only a hint to input methods: the password field has no validator, so letters are
        // accepted too.
        m_password->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
        m_eye = m_password->eye();
        m_eye->setObjectName(QStringLiteral("passwordEyeButton"));

        auto *fields = new QHBoxLayout;
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setSpacing(s.fieldSpacing);
        fields->addLayout(labelledField(QStringLiteral("Kod"), m_code, this), 1);
        fields->addLayout(labelledField(QStringLiteral("Sifre"), m_password, this), 1);

        m_connectButton = new GradientButton(QStringLiteral("Baglan"), this);
        m_connectButton->setObjectName(QStringLiteral("connectButton"));
        m_connectButton->setIcon(Glyph::chevronRight);
        m_connectButton->setOnPressed([this] { connectFromDialog(); });

        m_closeButton = new DialogActionButton(QStringLiteral("Kapat"), true, this);
        m_closeButton->setObjectName(QStringLiteral("newConnectionCloseButton"));
        m_closeButton->setFixedWidth(s.closeButtonWidth);
        m_closeButton->setOnTap([this] { requestClose(); });

        auto *column = new QVBoxLayout(this);
        // The bottom margin is reduced by the shadow room of the close button in the last row, so
        // that the two don't add up. The lower bound of 0 covers a padding smaller than that room.
        column->setContentsMargins(look.padding, look.padding, look.padding,
                                   std::max(0, look.padding - DialogActionButton::kShadowRoom));
        column->setSpacing(0);
        column->addWidget(title);
        column->addSpacing(20);
        column->addLayout(headingRow);
        column->addSpacing(20);
        column->addLayout(fields);
        column->addSpacing(20);
        column->addWidget(m_connectButton);
        column->addSpacing(16);
        column->addWidget(m_closeButton, 0, Qt::AlignRight);

        showEntry();

        // textEdited comes only from user edits, not from setText, so filling the fields from the
        // entry does not write back. The validator has run by then, so the text stored here is
        // already formatted.
        QObject::connect(m_code, &QLineEdit::textEdited, this,
                         [this](const QString &text) { m_entry->codeText = text; });
        QObject::connect(m_password, &QLineEdit::textEdited, this,
                         [this](const QString &text) { m_entry->password = text; });
        QObject::connect(m_code, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(Qt::TabFocusReason); });
        QObject::connect(m_password, &QLineEdit::returnPressed, this, [this] { connectFromDialog(); });
        // The flag in the entry is changed first and the widgets are then set from it, so the
        // entry stays the one source of this state.
        QObject::connect(m_eye, &QAbstractButton::clicked, this, [this] {
            m_entry->passwordVisible = !m_entry->passwordVisible;
            showPasswordVisibility();
        });
    }

    [[nodiscard]] QLineEdit *codeField() const { return m_code; }

    // The dialog is on its way out: nothing may connect any more.
    void markClosing() { m_closing = true; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The fields leave Enter unhandled; it must not travel on to the page behind the dialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        // The base handler ignores keys it has no use for, so they go on to the parent widget.
        // That is why Enter has to be accepted above.
        QWidget::keyPressEvent(event);
    }

    // Called by Qt for Tab and Shift+Tab. The order of the array is the order of the tab stops, so
    // a new control has to be added here to be reachable by Tab.
    bool focusNextPrevChild(bool next) override
    {
        // Tab cycles through the card's own controls; the page behind is out of reach.
        const std::array<QWidget *, 5> chain{m_code, m_password, m_eye, m_connectButton, m_closeButton};
        const auto count = qsizetype(chain.size());
        // Stays -1 when the focus is on none of the five controls; the code field is then chosen
        // in either direction.
        qsizetype at = -1;
        for (qsizetype i = 0; i < count; ++i) {
            if (chain[size_t(i)] == focusWidget()) {
                at = i;
            }
        }
        // Going back adds count - 1 instead of subtracting 1, which keeps the dividend from going
        // negative. From the code field (0) that gives (0 + 4) % 5 = 4, the close button; forward
        // from there, (4 + 1) % 5 = 0.
        const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
        chain[size_t(target)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // Tells Qt that the focus has been dealt with, so it does not look for another widget to
        // move to.
        return true;
    }

private:
    void showEntry()
    {
        m_code->setText(m_entry->codeText);
        // setText went through the formatter; keep the entry in the shown form.
        m_entry->codeText = m_code->text();
        m_password->setText(m_entry->password);
        showPasswordVisibility();
    }

    // Sets the echo mode and the eye together from the entry's flag, so the glyph and tooltip
    // match what the field shows.
    void showPasswordVisibility()
    {
        m_password->setEchoMode(m_entry->passwordVisible ? QLineEdit::Normal : QLineEdit::Password);
        m_eye->setShowsPassword(m_entry->passwordVisible);
    }

    // Reached from the connect button and from Enter in the password field. It runs the callback
    // first and closes the dialog after it, whether the callback succeeded or threw.
    void connectFromDialog()
    {
        if (m_closing) {
            return;
        }
        // Set before the callback runs, so that a second press or Enter arriving during it can't
        // connect twice.
        m_closing = true;
        // Taken before the callback, because the callback may destroy this card; afterwards the
        // members can't be asked.
        const auto alive = m_liveness.token();
        if (m_connect) {
            try {
                m_connect();
            } catch (...) {
                // An exception is reported and goes no further. If it escaped, the close below
                // would be skipped while m_closing stays set, leaving an open dialog whose buttons
                // do nothing.
                reportUncaughtError(describeException(std::current_exception()), {});
            }
        }
        // Everything below uses members, so it must not run once the card is gone.
        if (!alive) {
            return;
        }
        // The workspace empties the password once a tab is open; show that while the card fades.
        m_password->setText(m_entry->password);
        if (m_close) {
            m_close();
        }
    }

    // Closes without connecting. It shares m_closing with connectFromDialog(), so whichever runs
    // first shuts out the other.
    void requestClose()
    {
        if (m_closing) {
            return;
        }
        m_closing = true;
        if (m_close) {
            m_close();
        }
    }

    // Shared with the caller, so the typed values outlast the card.
    std::shared_ptr<NewConnectionEntry> m_entry;
    std::function<void()> m_connect;
    std::function<void()> m_close;
    QLineEdit *m_code = nullptr;
    PasswordField *m_password = nullptr;
    EyeButton *m_eye = nullptr;
    GradientButton *m_connectButton = nullptr;
    DialogActionButton *m_closeButton = nullptr;
    // Never cleared again: a card serves for one closing, and a new one is made for each opening.
    bool m_closing = false;
    Liveness m_liveness;
};

} // namespace

// The entry and the callback are taken by value, so they last as long as the coroutine. `context`
// is a raw pointer and is used only before the first suspension.
QCoro::Task<> openNewConnectionDialog(QWidget *context, std::shared_ptr<NewConnectionEntry> entry,
                                      std::function<void()> connect)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcNewConnection) << "[ViewerWorkspace] no content area for the new-connection dialog";
        // Completes normally, so to the caller this looks the same as a dialog that was closed.
        co_return;
    }
    // The card needs an entry. One made here is known only to this dialog, so what is typed into
    // it does not reach the caller.
    if (!entry) {
        entry = std::make_shared<NewConnectionEntry>();
    }
    // Each opening starts with the password hidden, even if it was visible at the last close; the
    // code and password are kept.
    entry->passwordVisible = false;

    DialogAnswer<bool> closed;
    const auto post = closed.poster();
    // The route and the card are made together and die together; the card's close goes through
    // the route, which is only known once made.
    auto routeHolder = std::make_shared<QPointer<OverlayDialogRoute>>();
    auto closeRoute = [routeHolder, post] {
        // The pointer is empty until the route is made and again after it is deleted; a close in
        // either state does nothing.
        if (OverlayDialogRoute *route = routeHolder->data()) {
            route->finish([post] { post(true); });
        }
    };
    // closeRoute is copied into the card, but all copies share one holder, so they see the route
    // that is stored in it below.
    auto *card = new NewConnectionCard(entry, std::move(connect), closeRoute);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = dialogStyle().cardWidth;
    auto *route = new OverlayDialogRoute(card, behaviour, [post] { post(true); });
    *routeHolder = route;
    route->setObjectName(QStringLiteral("newConnectionDialogBarrier"));
    // The route is the context object, so the connection ends with it and the handler can't run
    // afterwards.
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, [card, closeRoute] {
        // Marked before the route starts to finish, so that a button press or Enter during the
        // closing can't connect any more.
        card->markClosing();
        closeRoute();
    });
    host->insert(route, OverlayFit::fill);
    route->open(card->codeField());
    // The answer and its awaiter are locals of the coroutine, so both stay alive while it is
    // suspended.
    auto awaiter = closed.awaiter();
    // The posted value is dropped: it says only that the dialog closed. What was typed is in the
    // entry.
    co_await awaiter;
}

} // namespace lumo
