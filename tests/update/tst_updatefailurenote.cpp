// The note a failed silent update leaves, read at the client's next start:
// what it says, that it goes once read, and the prompt the student sees.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "promptdialog.h"
#include "updatefailurenote.h"
#include "updatefailureprompt.h"

// Two folders under one temporary home hold the notes: one of the test's own for reading, and the
// client's default one for the prompt. noNoteNoPrompt needs the default folder to hold no note;
// promptAtStart, which writes one there, comes after it and checks that it is gone again.
class tst_UpdateFailureNote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAndRemoves_data();
    void readsAndRemoves();
    void noNoteNoPrompt();
    void promptAtStart();

private:
    void writeNote(const QString &folder, const QByteArray &bytes);

    QTemporaryDir m_home;
};

// The file closes when it goes out of scope, so the bytes are on disk before the caller reads the
// note back.
void tst_UpdateFailureNote::writeNote(const QString &folder, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile file(UpdateFailureNote::notePath(folder));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void tst_UpdateFailureNote::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The data folder is the home folder's "ZEL".
    qputenv("HOME", m_home.path().toLocal8Bit());
    // If this were set, the cache folder would lie outside the temporary home, and promptAtStart
    // would write its note where the client does not look.
    qunsetenv("XDG_CACHE_HOME");
}

void tst_UpdateFailureNote::readsAndRemoves_data()
{
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("code");

    // As the installer writes it (CR LF lines, ANSI text).
    QTest::newRow("no folder") << QByteArray("version=1.0.3\r\ncode=3\r\n") << "1.0.3" << 3;
    QTest::newRow("client still running") << QByteArray("version=1.0.3\r\ncode=4\r\n") << "1.0.3" << 4;
    QTest::newRow("disk full") << QByteArray("version=1.0.3\r\ncode=5\r\n") << "1.0.3" << 5;
    QTest::newRow("not put in place") << QByteArray("version=1.0.3\r\ncode=6\r\n") << "1.0.3" << 6;
    QTest::newRow("LF only, reordered") << QByteArray("code=4\nversion=2.0\n") << "2.0" << 4;
    // A note without content still counts as a failure: take() returns true, with no version and
    // code 0.
    QTest::newRow("empty") << QByteArray() << QString() << 0;
    // The given length keeps the NUL at the front; as a plain C string the row would end there and
    // repeat the empty one. "x" is no number, so the code stays 0.
    QTest::newRow("garbage") << QByteArray("\x00\xff\xfe code=x\n", 12) << QString() << 0;
}

void tst_UpdateFailureNote::readsAndRemoves()
{
    QFETCH(QByteArray, note);
    QFETCH(QString, version);
    QFETCH(int, code);

    const QString folder = m_home.path() + QStringLiteral("/read");
    writeNote(folder, note);
    UpdateFailureNote::Failure failure;
    QVERIFY(UpdateFailureNote::take(folder, &failure));
    QCOMPARE(failure.version, version);
    QCOMPARE(failure.code, code);
    QVERIFY(!QFile::exists(UpdateFailureNote::notePath(folder)));
    // Told once only.
    QVERIFY(!UpdateFailureNote::take(folder, &failure));
    QVERIFY(!UpdateFailureNote::message(failure).isEmpty());
}

void tst_UpdateFailureNote::noNoteNoPrompt()
{
    QWidget parent;
    // Besides returning null, the call must not leave an unshown dialog behind as a child of the
    // window.
    QVERIFY(!UpdateFailureNote::showIfAny(&parent));
    QVERIFY(parent.findChildren<PromptDialog *>().isEmpty());
}

void tst_UpdateFailureNote::promptAtStart()
{
    // Where the installer writes it on Windows; the cache's update folder elsewhere.
#ifdef Q_OS_WIN
    const QString folder = m_home.path() + QStringLiteral("/ZEL/update");
#else
    const QString folder = m_home.path() + QStringLiteral("/.cache/Zel/update");
#endif
    writeNote(folder, "version=1.0.3\r\ncode=4\r\n");
    QWidget parent;
    parent.resize(800, 600);
    parent.show();

    // Has to come before the call that logs it. It is also a check: Qt Test fails the test if the
    // message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "UpdateFailureNote: the update to \"1.0.3\" failed, installer code 4");
    QWidget *prompt = UpdateFailureNote::showIfAny(&parent);
    QVERIFY(prompt);
    QVERIFY(qobject_cast<PromptDialog *>(prompt));
    QTRY_VERIFY(prompt->isVisible());
    QStringList texts;
    QLabel *messageLabel = nullptr;
    for (QLabel *label : prompt->findChildren<QLabel *>()) {
        texts << label->text();
        // The label is found by its text, so a prompt with any other message leaves the pointer
        // null and fails below with all texts listed.
        if (label->text() == UpdateFailureNote::message({QStringLiteral("1.0.3"), 4}))
            messageLabel = label;
    }
    QVERIFY2(texts.contains(QStringLiteral("更新失败")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(messageLabel, qPrintable(texts.join(QLatin1Char('|'))));
    // Every text the note can bring fits the line whole.
    for (int code : {0, 3, 4, 5, 6}) {
        // Measured in the font and width of the label on screen, so the check follows the style
        // the prompt really has.
        const QString text = UpdateFailureNote::message({QString(), code});
        QVERIFY2(messageLabel->fontMetrics().horizontalAdvance(text) <= messageLabel->width(), qPrintable(text));
    }
    QVERIFY(!QFile::exists(UpdateFailureNote::notePath(folder)));

    // The prompt goes by itself once closed.
    QPointer<QWidget> watched(prompt);
    // The prompt may be deleted from here on. Only the guarded pointer is asked afterwards, while
    // the event loop runs.
    prompt->close();
    QTRY_VERIFY(watched.isNull());
}

QTEST_MAIN(tst_UpdateFailureNote)
#include "tst_updatefailurenote.moc"
