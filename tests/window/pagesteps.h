#pragma once

#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

#include <signal.h>

#include "mainwindow.h"
#include "page_liveroom.h"
#include "page_studycenter.h"

// Steps the window tests take on the client's pages, as the demo service's
// pages and a student take them.

// The script's value in the view's page. A page replaced or gone meanwhile
// never answers: an invalid value then, at once. The answer may still come
// after that, so it lands in state of its own.
inline QVariant js(QWebEngineView *view, const QString &script)
{
    struct Answer {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    QPointer<QWebEnginePage> page = view->page();
    page->runJavaScript(script, [answer](const QVariant &value) {
        answer->value = value;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done || page.isNull() || page != view->page(); }, 10000))
        qWarning() << "no answer from the page to" << script;
    return answer->value;
}

// Until the page's channel to the client is up (the demo pages say so on
// their body).
inline void waitForBridge(QWebEngineView *view, int timeoutMs = 20000)
{
    QTRY_VERIFY_WITH_TIMEOUT(js(view, QStringLiteral("document.body && document.body.dataset.bridge")).toString()
                                 == QLatin1String("connected"), timeoutMs);
}

// Alice signs in on the login page; done once the study centre offers her
// lessons.
inline void signIn(QWebEngineView *studyCentre)
{
    QVERIFY(studyCentre);
    waitForBridge(studyCentre);
    js(studyCentre, QStringLiteral("document.getElementById('name').value = 'alice';"
                                   "document.getElementById('login-btn').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(js(studyCentre, QStringLiteral("!!document.querySelector('#live-math-101:enabled')"))
                                 .toBool(), 10000);
}

// The live room's view once a lesson opened it, or null.
inline QWebEngineView *waitForLiveRoom(MainWindow &window)
{
    QWebEngineView *view = nullptr;
    return QTest::qWaitFor([&] { return (view = window.liveRoomPage()->view()) != nullptr; }, 5000) ? view : nullptr;
}

// Alice signs in and opens one of the study centre's live lessons: its view
// once its page has the bridge, or null when a step failed.
inline QWebEngineView *openLesson(MainWindow &window, const QString &lessonId = QStringLiteral("live-math-101"))
{
    signIn(window.studyCenterPage()->view());
    if (QTest::currentTestFailed())
        return nullptr;
    js(window.studyCenterPage()->view(), QStringLiteral("document.getElementById('%1').click()").arg(lessonId));
    QWebEngineView *lesson = waitForLiveRoom(window);
    if (!lesson)
        return nullptr;
    waitForBridge(lesson);
    return QTest::currentTestFailed() ? nullptr : lesson;
}

// A renderer that dies as a crash would: no goodbye to the view.
inline void killRenderer(QWebEngineView *view)
{
    const qint64 pid = view->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
}
