/*
 * Builds the profile page once in the constructor and afterwards refreshes only its photo,
 * captions and button states. Button presses start coroutines on the controller, whose changed()
 * signal leads back to render(); render() reads the busy flag and the photo path anew each time.
 * The text rows are filled from the controller's summary and are not updated later. Leaving goes
 * through finish(), which cuts off pending photo operations before it announces the end, and the
 * destructor does the same for a page deleted without it.
 */
#include "account/profile_page.h"

#include "account/account_page_parts.h"
#include "account/account_store.h"
#include "account/profile_page_controller.h"
#include "core/async.h"
#include "ui/glyphs.h"
#include "ui/gradient_button.h"
#include "ui/outlined_action_button.h"
#include "ui/painted_button.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

namespace {

// A rounded, bordered row: the label in small grey letters above the value, which can be selected
// and copied but not edited; "-" for an empty value.
QWidget *buildProfileInfoRow(const QString &label, const QString &value, const AppPalette &p)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("profileInfoRow"));
    // The selector names this one widget; a bare border rule would also reach the child labels and
    // draw a frame around each of them.
    row->setStyleSheet(
        QStringLiteral("#profileInfoRow { border: 1px solid %1; border-radius: 12px; }").arg(cssColour(p.divider)));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(14, 10, 14, 10);
    auto *caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cssColour(p.mutedText)));
    auto *text = new QLabel(value.isEmpty() ? QStringLiteral("-") : value);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(label);
    text->setAccessibleDescription(text->text());
    column->addWidget(caption);
    column->addWidget(text);
    return row;
}

// Draws a round avatar of twice `radius` in width, transparent outside the circle. A missing path
// and a file that can't be loaded both give a null picture and so the first letter of `name`
// instead, "ayse" becoming "A"; an empty name leaves a plain disc.
QPixmap avatarPixmap(const std::optional<QString> &photo, const QString &name, const AppPalette &p, int radius)
{
    const int size = radius * 2;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, size, size);
    painter.setClipPath(circle);
    const QPixmap picture = photo ? QPixmap(*photo) : QPixmap();
    if (!picture.isNull()) {
        // Expanding fills the whole circle and lets the longer side run over: with a radius of 40,
        // a 200x100 picture becomes 160x80, and only its left 80 pixels fall inside the pixmap.
        painter.drawPixmap(0, 0, picture.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        painter.fillRect(0, 0, size, size, p.surface);
        QFont font = painter.font();
        font.setPixelSize(radius);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(p.primary);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name.left(1).toUpper());
    }
    return pixmap;
}

// The small round accent button on the avatar's edge; the camera is one of the app's own glyphs, so
// it needs no emoji font.
class CameraButton final : public PaintedButton {
public:
    // Only a reference to the theme is kept, so it must outlive the button; the palette is looked
    // up at every paint and follows the theme on the next repaint.
    CameraButton(const ThemeController &theme, QWidget *parent) : PaintedButton(parent), m_theme(theme) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &p = m_theme.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            // Set before anything is drawn, so disc, focus ring and glyph all fade together.
            painter.setOpacity(0.5);
        }
        // One pixel of margin keeps the smoothed edge of the disc from being cut off at the
        // widget's border.
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? p.primary.darker(115) : (isHovered() ? p.primary.lighter(110) : p.primary));
        painter.drawEllipse(disc);
        if (showsFocusRing()) {
            painter.setPen(QPen(p.onAccent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(disc.adjusted(2, 2, -2, -2));
        }
        // The glyph scales with the disc: a 32 pixel button has a 30 pixel disc and an icon of
        // 16.8 pixels, centred on it.
        const qreal icon = disc.width() * 0.56;
        paintGlyph(painter, Glyph::camera,
                   QRectF(disc.center().x() - icon / 2, disc.center().y() - icon / 2, icon, icon), p.onAccent);
    }

private:
    const ThemeController &m_theme;
};

} // namespace

// The controller is built from m_services, not from the parameter, which has been moved from by
// then. It is a child of the page and is deleted with it.
ProfilePage::ProfilePage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_controller(new ProfilePageController(*m_services.store, this))
{
    setObjectName(QStringLiteral("profilePage"));
    const AppPalette &p = m_services.theme->palette();
    const AccountPageStyle &s = accountPageStyle();
    QVBoxLayout *column =
        buildAccountPage(this, *m_services.theme, s.profileColumnWidth, &m_back, QStringLiteral("Profilim"));
    QLabel *note =
        addTitle(column, QStringLiteral("E-posta ve ad soyad yalnizca goruntulenir; degistirilemez."), 10, false);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(p.mutedText)));

    auto *avatarRow = new QHBoxLayout;
    avatarRow->addStretch();
    // A fixed box without a layout, so that the camera button can overlap the picture; it is
    // created after the label and therefore lies above it.
    auto *avatarBox = new QWidget;
    avatarBox->setFixedSize(s.avatarRadius * 2, s.avatarRadius * 2);
    m_avatar = new QLabel(avatarBox);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    m_avatar->setGeometry(0, 0, s.avatarRadius * 2, s.avatarRadius * 2);
    m_camera = new CameraButton(*m_services.theme, avatarBox);
    m_camera->setObjectName(QStringLiteral("profileCameraButton"));
    m_camera->setToolTip(QStringLiteral("Fotografi sec"));
    // Leaves two pixels to the right and bottom edges: for a radius of 48 the button starts at 62
    // and ends at 94 of 96.
    m_camera->setGeometry(s.avatarRadius * 2 - 34, s.avatarRadius * 2 - 34, 32, 32);
    avatarRow->addWidget(avatarBox);
    avatarRow->addStretch();
    column->addLayout(avatarRow);
    addTitle(column, QStringLiteral("Kamera ikonu: galeriden sec"), 10, false);

    const AccountSummary &summary = m_controller->summary();
    column->addWidget(buildProfileInfoRow(QStringLiteral("E-posta"), summary.email, p));
    column->addWidget(buildProfileInfoRow(QStringLiteral("Ad soyad"), summary.name, p));
    column->addWidget(buildProfileInfoRow(QStringLiteral("Rol"), summary.role, p));

    m_pick = new GradientButton(QStringLiteral("Fotografi sec"));
    m_pick->setWidth(s.profileButtonWidth);
    m_remove = new OutlinedActionButton(QStringLiteral("Fotografi kaldir"));
    m_remove->setWidth(s.profileButtonWidth);
    column->addWidget(m_pick, 0, Qt::AlignHCenter);
    column->addWidget(m_remove, 0, Qt::AlignHCenter);

    // Both the camera icon and the wide button start the same operation. A click handler can't
    // await, so spawn() takes over the task.
    const auto pick = [this] { spawn(m_controller->onPickPhotoPressed()); };
    m_pick->setOnPressed(pick);
    connect(m_camera, &QAbstractButton::clicked, this, pick);
    m_remove->setOnPressed([this] { spawn(m_controller->onRemovePhotoPressed()); });
    connect(m_back, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_controller, &ProfilePageController::changed, this, &ProfilePage::render);
    // Must come last: render() uses the avatar, the camera and both buttons, and sets their first
    // state.
    render();
}

ProfilePage::~ProfilePage()
{
    // The controller outlives this destructor body, as children are deleted later by the base
    // class. Without leave(), a photo operation ending in between could still signal a page that
    // is half destroyed.
    m_controller->leave();
}

void ProfilePage::render()
{
    const bool busy = m_controller->isBusy();
    const bool hasPhoto = m_controller->hasPhoto();
    m_avatar->setPixmap(avatarPixmap(hasPhoto ? m_services.store->profilePhotoPath() : std::nullopt,
                                     m_controller->summary().name, m_services.theme->palette(),
                                     accountPageStyle().avatarRadius));
    m_avatar->setAccessibleName(hasPhoto ? QStringLiteral("Profil fotografi") : m_controller->summary().name.left(1));
    m_camera->setEnabled(!busy);
    m_pick->setText(busy ? QStringLiteral("Isleniyor...") : QStringLiteral("Fotografi sec"));
    // Repeated after each text change so that assistive tools read the busy caption too.
    m_pick->setAccessibleName(m_pick->text());
    m_pick->setEnabled(!busy);
    // Removing also needs an existing file, so the button stays off when the stored path points to
    // nothing.
    m_remove->setEnabled(!busy && hasPhoto);
}

void ProfilePage::finish()
{
    if (m_finished) {
        return;
    }
    // Set before the signal, so a second call from within a handler returns at once and finished()
    // is sent no more than once. leave() comes first for the same reason of order: no late result
    // may re-render a page that is closing.
    m_finished = true;
    m_controller->leave();
    Q_EMIT finished();
}

} // namespace lumo
