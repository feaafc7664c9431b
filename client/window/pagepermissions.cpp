#include "pagepermissions.h"

#include <QDebug>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWidget>

#include "bridgepage.h"
#include "capturestate.h"
#include "desktopnotifier.h"
#include "screenshareprompt.h"
#include "utils_gui.h"
#include "weborigin.h"
#include "windowlog.h"

namespace {

const int capturePollMs = 1000;

// Keeps the tracks that getUserMedia and getDisplayMedia hand the document,
// so the client can ask which of them still run: the engine tells nobody when a page stops
// its camera. Only the indicator relies on it.
const char captureWatchScript[] = R"JS(
(function () {
    var devices = navigator.mediaDevices;
    if (!devices || !devices.getUserMedia || window.__zelCaptureInUse)
        return;
    var tracks = [];
    function keep(name, screen) {
        var original = devices[name];
        if (!original)
            return;
        devices[name] = function () {
            return original.apply(devices, arguments).then(function (stream) {
                stream.getTracks().forEach(function (track) { tracks.push({ track: track, screen: screen }); });
                return stream;
            });
        };
    }
    keep('getUserMedia', false);
    keep('getDisplayMedia', true);
    Object.defineProperty(window, '__zelCaptureInUse', { value: function () {
        tracks = tracks.filter(function (kept) { return kept.track.readyState === 'live'; });
        function any(test) { return tracks.some(test); }
        return [any(function (kept) { return !kept.screen && kept.track.kind === 'video'; }),
                any(function (kept) { return !kept.screen && kept.track.kind === 'audio'; }),
                any(function (kept) { return kept.screen; })];
    } });
})();
)JS";

bool isCapture(QWebEnginePage::Feature feature)
{
    return feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture
        || feature == QWebEnginePage::MediaAudioVideoCapture;
}

void logLine(const QUrl &origin, QWebEnginePage::Feature feature, const char *what)
{
    qCDebug(lcWindow) << "permission:" << WebOrigin::toString(origin)
                      << PagePermissions::featureName(feature).toLatin1().constData() << what;
}

bool isScreen(QWebEnginePage::Feature feature)
{
    return feature == QWebEnginePage::DesktopVideoCapture
        || feature == QWebEnginePage::DesktopAudioVideoCapture;
}

} // namespace

PagePermissions::PagePermissions(BridgePage *page)
    : QObject(page)
    , m_page(page)
    , m_screenFeature(QWebEnginePage::DesktopVideoCapture)
    , m_captureGranted(false)
    , m_capturePoll(new QTimer(this))
{
    DesktopNotifier::install();
    QWebEngineSettings *settings = page->settings();
    // Else the engine refuses a screen by itself, without a word to the
    // client; it is asked here like every other feature.
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    applyDocumentRules(QUrl());

    QWebEngineScript watch;
    watch.setName(QStringLiteral("zel-capture-watch"));
    watch.setSourceCode(QString::fromLatin1(captureWatchScript));
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    watch.setRunsOnSubFrames(false);
    page->scripts().insert(watch);

    m_capturePoll->setInterval(capturePollMs);
    connect(m_capturePoll, &QTimer::timeout, this, &PagePermissions::pollCapture);
    connect(page, &QWebEnginePage::featurePermissionRequested, this, &PagePermissions::onFeatureRequested);
    connect(page, &QWebEnginePage::featurePermissionRequestCanceled, this,
            &PagePermissions::onRequestCanceled);
    connect(page, &BridgePage::mainFrameNavigation, this, &PagePermissions::applyDocumentRules);
    // A route inside the same document keeps its streams: only the poll
    // tells that a new document holds none.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { applyDocumentRules(url); });
    // A navigation away that never committed (a download, a 204) leaves the
    // document it was asked from, and that document's rules.
    connect(page, &QWebEnginePage::loadFinished, this, [this] { applyDocumentRules(m_page->url()); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &PagePermissions::onRendererEnded);
}

PagePermissions::~PagePermissions()
{
    CaptureState::instance()->forget(this);
    // Its page is going: the question no longer stands, and nothing may
    // answer the page any more.
    if (m_screenPrompt) {
        disconnect(m_screenPrompt, nullptr, this, nullptr);
        m_screenPrompt->close();
    }
}

QString PagePermissions::featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("notifications");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("geolocation");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("microphone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("camera");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("camera+microphone");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("mouse lock");
    case QWebEnginePage::DesktopVideoCapture:
        return QStringLiteral("screen");
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("screen+audio");
    }
    return QStringLiteral("feature %1").arg(int(feature));
}

bool PagePermissions::isTrustedRequest(const QUrl &origin) const
{
    // The asking origin and the document on show: a page that carries no
    // bridge asks for nothing on the service's behalf.
    return m_page->isTrusted(origin) && m_page->isTrusted(m_page->url());
}

void PagePermissions::onFeatureRequested(const QUrl &origin, QWebEnginePage::Feature feature)
{
    if (!isTrustedRequest(origin)) {
        answer(origin, feature, false);
        return;
    }
    if (isCapture(feature) || feature == QWebEnginePage::Notifications) {
        answer(origin, feature, true);
        return;
    }
    if (isScreen(feature)) {
        askForScreen(origin, feature);
        return;
    }
    // Location and the mouse lock are no part of a lesson.
    answer(origin, feature, false);
}

void PagePermissions::onRequestCanceled(const QUrl &origin, QWebEnginePage::Feature feature)
{
    if (!m_screenPrompt || feature != m_screenFeature || origin != m_screenOrigin)
        return;
    logLine(origin, feature, "withdrawn by the page");
    ScreenSharePrompt *prompt = m_screenPrompt;
    m_screenPrompt.clear();
    prompt->close();
}

void PagePermissions::answer(const QUrl &origin, QWebEnginePage::Feature feature, bool granted)
{
    logLine(origin, feature, granted ? "granted" : "refused");
    m_page->setFeaturePermission(origin, feature,
                                 granted ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
    if (granted && (isCapture(feature) || isScreen(feature))) {
        m_captureGranted = true;
        // Soon after the page has its stream, then once a second.
        QTimer::singleShot(300, this, &PagePermissions::pollCapture);
        m_capturePoll->start();
    }
}

void PagePermissions::askForScreen(const QUrl &origin, QWebEnginePage::Feature feature)
{
    QWidget *view = m_page->view();
    // One question at a time, and never about a page the student cannot see.
    if (m_screenPrompt || !view || !view->isVisible()) {
        answer(origin, feature, false);
        return;
    }
    logLine(origin, feature, "asking the student");
    QWidget *window = view->window();
    auto *prompt = new ScreenSharePrompt(window);
    Utils::adjustToParentCenter(prompt, window, 0, 0);
    m_screenPrompt = prompt;
    m_screenOrigin = origin;
    m_screenFeature = feature;
    // Not exec(): the engine waits for the answer, the window does not.
    connect(prompt, &QDialog::finished, this, [this, prompt, origin, feature](int result) {
        if (m_screenPrompt != prompt)
            return;
        m_screenPrompt.clear();
        answer(origin, feature, result == QDialog::Accepted);
    });
    prompt->open();
}

void PagePermissions::applyDocumentRules(const QUrl &url)
{
    const bool trusted = !url.isEmpty() && m_page->isTrusted(url);
    QWebEngineSettings *settings = m_page->settings();
    // Set as the navigation starts, before the document runs: a lesson's
    // sound starts as the student enters, as in a meeting app.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !trusted);
    // Fullscreen only for the service's pages. A foreign page learns it from
    // document.fullscreenEnabled and an at once refused request; a request
    // refused once made would leave its promise waiting for good.
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, trusted);
}

void PagePermissions::onRendererEnded()
{
    // Its streams ended with it.
    m_captureGranted = false;
    m_capturePoll->stop();
    reportCapture(false, false, false);
}

void PagePermissions::pollCapture()
{
    if (!m_captureGranted) {
        m_capturePoll->stop();
        return;
    }
    const QPointer<PagePermissions> guard(this);
    m_page->runJavaScript(QStringLiteral("window.__zelCaptureInUse ? window.__zelCaptureInUse() : null"),
                          QWebEngineScript::MainWorld, [guard](const QVariant &result) {
        if (!guard || !guard->m_captureGranted)
            return;
        const QVariantList inUse = result.toList();
        if (inUse.size() != 3)
            return;
        guard->reportCapture(inUse.at(0).toBool(), inUse.at(1).toBool(), inUse.at(2).toBool());
    });
}

void PagePermissions::reportCapture(bool camera, bool microphone, bool screen)
{
    CaptureState::instance()->report(this, {camera, microphone, screen});
}
