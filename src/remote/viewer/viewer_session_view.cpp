#include "remote/viewer/viewer_session_view.h"

#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_controller.h"
#include "remote/viewer/viewer_view_parts.h"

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
        banner->hide();
    }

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

struct ViewerSessionView::Faces {
    QStackedLayout *stack = nullptr;
    ViewerConnectingView *connecting = nullptr;
    ViewerResumingView *resuming = nullptr;
    ViewerErrorView *error = nullptr;
    PictureArea *picture = nullptr;
    QPointer<rtc::RemoteVideoTrack> track;
    QMetaObject::Connection frameConnection;
};

ViewerSessionView::ViewerSessionView(std::shared_ptr<RemoteSessionApi> sessionApi, ViewerSessionParams params,
                                     QWidget *parent)
    : QWidget(parent), m_params(std::move(params)), m_faces(std::make_unique<Faces>())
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
        if (m_params.onClose) {
            m_params.onClose();
        }
    });

    ViewerSessionController::Params controllerParams{m_params.id, m_params.code, m_params.password, m_params.resumed,
                                                     m_params.settings};
    m_controller = new ViewerSessionController(std::move(sessionApi), std::move(controllerParams), this, this);
    m_faces->picture->surface->setInputCapture(&m_controller->input());
    connect(m_controller, &ViewerSessionController::changed, this, &ViewerSessionView::render);
    connect(m_controller, &ViewerSessionController::remoteTrackChanged, this, [this](rtc::RemoteVideoTrack *track) {
        disconnect(m_faces->frameConnection);
        m_faces->track = track;
        if (track == nullptr) {
            // Detached: no frozen last picture, and pointers map through the box until a new one.
            m_faces->picture->surface->setFrame(QImage());
            return;
        }
        m_faces->frameConnection = connect(track, &rtc::RemoteVideoTrack::frameReady, this, [this] {
            if (m_faces->track) {
                m_faces->picture->surface->setFrame(m_faces->track->latestFrame(), m_faces->track->framesDecoded());
            }
        });
    });
    render();
    m_controller->initViewerSession();
}

ViewerSessionView::~ViewerSessionView()
{
    // The controller goes with the children, after the faces: it must not reach them any more.
    disconnect(m_controller, nullptr, this, nullptr);
    disconnect(m_faces->frameConnection);
    m_faces->picture->surface->setInputCapture(nullptr);
    m_controller->disposeViewerSession();
}

void ViewerSessionView::setSettings(std::optional<SessionSettings> settings)
{
    m_params.settings = settings;
    m_controller->onViewerViewUpdated(std::move(settings));
}

void ViewerSessionView::render()
{
    ViewerViewModel model;
    model.statusText = m_controller->statusText();
    model.busy = m_controller->busy();
    model.failed = m_controller->failed();
    model.connected = m_controller->connected();
    model.bannerText = m_controller->bannerText();
    model.bannerProgress = m_controller->bannerProgress();
    model.bannerIsError = m_controller->bannerIsError();
    model.fitContain = m_controller->appliedSettings().fitContain;
    model.showRemoteCursor = m_controller->appliedSettings().showRemoteCursor;
    model.resumed = m_params.resumed;

    switch (chooseViewerFace(model)) {
    case ViewerFace::error:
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
        const bool entering = m_faces->stack->currentWidget() != picture;
        picture->surface->setFitContain(model.fitContain);
        picture->surface->setShowRemoteCursor(model.showRemoteCursor);
        if (model.bannerText) {
            picture->banner->setBanner(*model.bannerText, model.bannerProgress, model.bannerIsError);
            picture->banner->show();
        } else {
            picture->banner->hide();
        }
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
