// Preloaded (LD_PRELOAD) into a program under measurement: writes one line
//   zel-bench loadFinished ok=<0|1> realtime_ns=<n> url=<url>
// to stderr for every loadFinished of every web view, so that the same probe
// times Zel and the baseline alike.
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long realtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void watchViews()
{
    static QSet<QWebEngineView *> watched;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *view = qobject_cast<QWebEngineView *>(widget);
        if (!view || watched.contains(view))
            continue;
        watched.insert(view);
        QPointer<QWebEngineView> guard(view);
        QObject::connect(view, &QWebEngineView::loadFinished, view, [guard](bool ok) {
            const long long now = realtimeNs();
            const QByteArray url = guard ? guard->url().toEncoded() : QByteArray();
            std::fprintf(stderr, "zel-bench loadFinished ok=%d realtime_ns=%lld url=%s\n", ok ? 1 : 0,
                         now, url.constData());
            std::fflush(stderr);
        });
        QObject::connect(view, &QObject::destroyed, [view] { watched.remove(view); });
    }
}

void installProbe()
{
    // The web engine's own processes must not carry the probe.
    unsetenv("LD_PRELOAD");
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, watchViews);
    timer->start(5);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
