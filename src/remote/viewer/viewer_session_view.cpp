/*
 * Shows one remote session by mapping its state to one of four stacked faces, and carries the
 * user's input back to it. The constructor builds the faces, then the session and its channels,
 * connects them, renders once and only then starts the session. From there each state or banner
 * change runs render(), which fills a fresh view model and picks the face from it. Decoded frames
 * bypass render() and go from the current track straight to the surface. The destructor cuts these
 * links in a fixed order, because the session outlives the view's own members.
 */
#include "remote/viewer/viewer_session_view.h"

#include "ui/incoming_file_dialog.h"
#include "ui/toast_service.h"
#include "remote/session/rtc/remote_video_track.h"
#include "core/notice_kind.h"
#include "remote/channels/file_transfer.h"
#include "remote/channels/session_recorder.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/viewer/viewer_view_parts.h"

#include <QPointer>
#include <QResizeEvent>
#include <QStackedLayout>

namespace lumo {

namespace {

// The picture with the banner over its bottom edge.
class PictureArea final : public QWidget {
public:
    explicit PictureArea(QWidget *parent)
        : QWidget(parent), surface(new VideoSurface(this)), banner(new SessionBanner(this))
    {
        setObjectName(QStringLiteral("viewerPictureArea"));
        // An explicitly hidden child stays hidden when its parent is shown, so the banner appears
        // only once render() shows it.
        banner->hide();
    }

    // Runs on a resize and also from render(), because showing a banner or changing its text sends
    // this area no resize event.
    void layoutChildren()
    {
        surface->setGeometry(rect());
        if (banner->isVisible()) {
            banner->placeIn(rect());
            banner->raise();
        }
    }

    VideoSurface *surface;
    SessionBanner *banner;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layoutChildren();
    }
};

} // namespace

// Only points at the widgets; Qt's parent-child tree owns them. The header just declares the type,
// so the view's destructor has to stay in this file, where unique_ptr can see the complete struct.
struct ViewerSessionView::Faces {
    QStackedLayout *stack = nullptr;
    ViewerConnectingView *connecting = nullptr;
    ViewerResumingView *resuming = nullptr;
    ViewerErrorView *error = nullptr;
    PictureArea *picture = nullptr;
    // Becomes null when the track is destroyed; the frame handler checks it before reading a
    // picture.
    QPointer<rtc::RemoteVideoTrack> track;
    // The link to the current track, kept so that it can be cut before another track is connected.
    QMetaObject::Connection frameConnection;
};

ViewerSessionFactory viewerSessionFactory(ViewerServices services)
{
    return [services = std::move(services)](const ViewerSessionParams &params, QObject *parent) {
        // Filled by position, so the order must match ViewerSession::Params. onClose is left out:
        // closing the tab or window stays with the view.
        ViewerSession::Params sessionParams{params.id,      params.code,     params.password,
                                            params.resumed, params.settings, params.resumeToken};
        return new ViewerSession(services, std::move(sessionParams), parent);
    };
}

// The two input callbacks read m_session when they are called, not when they are made, so they can
// be created before the session exists. No input may be sent until m_session is set below.
ViewerSessionView::ViewerSessionView(const ViewerSessionFactory &makeSession, ViewerSessionParams params,
                                     QWidget *parent)
    : QWidget(parent), m_params(std::move(params)),
      m_input([this](const QString &text) { m_session->sendReliable(text); },
              [this](const QString &text) { m_session->sendRealtime(text); }),
      m_faces(std::make_unique<Faces>())
{
    setObjectName(QStringLiteral("viewerSessionView"));
    m_faces->stack = new QStackedLayout(this);
    m_faces->stack->setContentsMargins(0, 0, 0, 0);
    m_faces->connecting = new ViewerConnectingView(this);
    m_faces->resuming = new ViewerResumingView(this);
    m_faces->error = new ViewerErrorView(this);
    m_faces->picture = new PictureArea(this);
    for (QWidget *face : {static_cast<QWidget *>(m_faces->connecting), static_cast<QWidget *>(m_faces->resuming),
                          static_cast<QWidget *>(m_faces->error), static_cast<QWidget *>(m_faces->picture)}) {
        m_faces->stack->addWidget(face);
    }
    connect(m_faces->error, &ViewerErrorView::closeRequested, this, [this] {
        // Calling an empty std::function throws, so without a callback the button does nothing.
        if (m_params.onClose) {
            m_params.onClose();
        }
    });

    m_session = makeSession(m_params, this);
    m_channels = new ViewerChannels(*m_session);
    m_faces->picture->surface->setInputCapture(&m_input);
    // The recorder gets a pointer to a member of this view, which the destructor has to take back.
    m_channels->recorder()->setPrompt(&m_recordConsent);
    connect(m_session, &ViewerSession::stateChanged, this, &ViewerSessionView::render);
    connect(m_channels, &ViewerChannels::stateChanged, this, &ViewerSessionView::render);
    connect(&m_session->banner(), &SessionBannerState::changed, this, &ViewerSessionView::render);
    connect(m_session, &ViewerSession::notice, this, [this](const ViewerNotice &notice) {
        const ShownNotice shown = viewerNoticeText(notice);
        showNotice(shown.kind, shown.text);
    });
    connect(m_channels, &ViewerChannels::notice, this, &ViewerSessionView::showNotice);
    // Without a file transfer, the prompts and the clipboard file actions stay unset.
    if (FileTransfer *files = m_channels->files()) {
        files->setPrompts(*this);
        m_input.setClipboardFileActions([files] { files->copyFileToRemoteClipboard(); },
                                        [files] { files->requestRemoteClipboardFile(); });
    }
    connect(m_session, &ViewerSession::releaseHeldInput, this, [this] { m_input.reset(); });
    connect(m_session, &ViewerSession::remoteTrackChanged, this, [this](rtc::RemoteVideoTrack *track) {
        // Cut first, or frames of the previous track would still run the handler and each change
        // of track would add another one.
        disconnect(m_faces->frameConnection);
        m_faces->track = track;
        if (track == nullptr) {
            // Detached: no frozen last picture, and pointers map through the box until a new one.
            m_faces->picture->surface->setFrame(QImage());
            return;
        }
        // Fetches the newest frame when the handler runs. If delivery is queued from another
        // thread, a late signal shows the current picture, and the track may already be gone,
        // hence the check.
        m_faces->frameConnection = connect(track, &rtc::RemoteVideoTrack::frameReady, this, [this] {
            if (m_faces->track) {
                m_faces->picture->surface->setFrame(m_faces->track->latestFrame(), m_faces->track->framesDecoded());
            }
        });
    });
    // Gives the view a face before the session has reported anything.
    render();
    // Comes last, so that the handlers above are connected before the first step is reported.
    m_session->start();
}

ViewerSessionView::~ViewerSessionView()
{
    // The session goes with the children, after the faces: it must not reach them any more.
    disconnect(m_session, nullptr, this, nullptr);
    disconnect(m_channels, nullptr, this, nullptr);
    disconnect(&m_session->banner(), nullptr, this, nullptr);
    disconnect(m_faces->frameConnection);
    // Members are destroyed right after this body, child widgets later in the QWidget base. The
    // surface would be left pointing at a dead m_input, and the recorder at a dead consent dialog.
    m_faces->picture->surface->setInputCapture(nullptr);
    // m_input sends through m_session, so it is reset before the session is disposed.
    m_input.reset();
    m_channels->recorder()->setPrompt(nullptr);
    m_session->dispose();
}

void ViewerSessionView::setSettings(std::optional<SessionSettings> settings)
{
    // The value is needed twice, so it is copied here and moved only in the next line. params()
    // then reports the new settings even if the session finds no difference.
    m_params.settings = settings;
    m_session->updateSettings(std::move(settings));
}

// Not a coroutine itself: it hands on the dialog's task, so the caller must deal with an empty
// optional as well as true and false.
QCoro::Task<std::optional<bool>> ViewerSessionView::askAcceptIncomingFile(QString name, qint64 size)
{
    return showIncomingFileDialog(this, std::move(name), size);
}

void ViewerSessionView::showNotice(NoticeKind kind, const QString &text)
{
    showToast(this, text, toastTypeOf(kind));
}

// Serves changes of the session, the channels and the banner alike, so it reads the whole state
// again instead of tracking what changed. Input settings are passed on before the face is chosen
// and so apply under every face.
void ViewerSessionView::render()
{
    const ViewerAppliedSettings &applied = m_session->appliedSettings();
    m_input.setSettings(applied);
    const SessionBannerState &banner = m_session->banner();
    ViewerViewModel model;
    model.statusText = viewerStatusText(m_session->status());
    model.busy = m_session->busy();
    model.failed = m_session->failed();
    model.connected = m_session->connected();
    model.bannerText = banner.text();
    model.bannerProgress = banner.progress();
    model.bannerIsError = banner.isError();
    model.fitContain = applied.fitContain;
    model.showRemoteCursor = applied.showRemoteCursor;
    // Comes from the construction parameters, not the session, so it stays the same for the life
    // of the view.
    model.resumed = m_params.resumed;

    switch (chooseViewerFace(model)) {
    case ViewerFace::error:
        // The text is set before the switch, here and in the next two cases, so a face doesn't
        // come up with its previous status.
        m_faces->error->setStatusText(model.statusText);
        m_faces->stack->setCurrentWidget(m_faces->error);
        break;
    case ViewerFace::resuming:
        m_faces->resuming->setStatusText(model.statusText);
        m_faces->stack->setCurrentWidget(m_faces->resuming);
        break;
    case ViewerFace::connecting:
        m_faces->connecting->setStatusText(model.statusText);
        m_faces->stack->setCurrentWidget(m_faces->connecting);
        break;
    case ViewerFace::picture: {
        PictureArea *picture = m_faces->picture;
        // Read before setCurrentWidget() changes the answer. Focus is requested only on the way
        // into this face; otherwise each banner update would request it again.
        const bool entering = m_faces->stack->currentWidget() != picture;
        picture->surface->setFitContain(model.fitContain);
        picture->surface->setShowRemoteCursor(model.showRemoteCursor);
        if (model.bannerText) {
            picture->banner->setBanner(*model.bannerText, model.bannerProgress, model.bannerIsError);
            picture->banner->show();
        } else {
            picture->banner->hide();
        }
        // Must come before layoutChildren(): isVisible() is false for a banner whose parent is
        // hidden, so the layout would skip placing it.
        m_faces->stack->setCurrentWidget(picture);
        picture->layoutChildren();
        if (entering) {
            picture->surface->takeFocusWhenFree();
        }
        break;
    }
    }
}

VideoSurface *ViewerSessionView::videoSurface() const
{
    return m_faces->picture->surface;
}

} // namespace lumo
