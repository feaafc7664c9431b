#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QTimer;
class BridgePage;
class ScreenSharePrompt;

// What a page may use beyond the document: every request of the engine is
// answered at once, by the page's origin, so that none waits forever.
//
// A trusted service page is the service's own client talking: camera and
// microphone are granted (joining the class is the student's consent),
// notifications too, the screen only after the student's yes each time, and
// its media play without a click. A foreign page gets nothing and keeps the
// engine's click rule for sound. Grants live in the engine's page and go
// with it; nothing is stored.
class PagePermissions : public QObject
{
    Q_OBJECT

public:
    // A child of the page, for all of its life.
    explicit PagePermissions(BridgePage *page);
    ~PagePermissions() override;

    static QString featureName(QWebEnginePage::Feature feature);

private:
    bool isTrustedRequest(const QUrl &origin) const;
    void onFeatureRequested(const QUrl &origin, QWebEnginePage::Feature feature);
    void onRequestCanceled(const QUrl &origin, QWebEnginePage::Feature feature);
    void answer(const QUrl &origin, QWebEnginePage::Feature feature, bool granted);
    void askForScreen(const QUrl &origin, QWebEnginePage::Feature feature);
    void applyDocumentRules(const QUrl &url);
    void onRendererEnded();
    void pollCapture();
    void reportCapture(bool camera, bool microphone, bool screen);

    BridgePage *m_page;
    QPointer<ScreenSharePrompt> m_screenPrompt;
    QUrl m_screenOrigin;
    QWebEnginePage::Feature m_screenFeature;
    // Camera, microphone or screen granted to the page: its live tracks
    // are counted while this holds.
    bool m_captureGranted;
    QTimer *m_capturePoll;
};
