#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "byteunits.h"
#include "clicklabel.h"
#include "constants.h"
#include "downloadmanager.h"
#include "faultserver.h"
#include "updater.h"
#include "updatewidget.h"

// Every text of the update dialog fits its label, in every state the dialog
// can take, at the scale this run has (the test runs at 1 and at 2). The
// states are reached through the signals of the dialog's own check and
// download, as the real ones emit them; the download itself waits on a
// server that never answers, so nothing else moves meanwhile.
class tst_UpdateDialogLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textsFitTheirLabels_data();
    void textsFitTheirLabels();

private:
    FaultServer m_silent;
    QTemporaryDir m_home;
};

namespace {

const QString longestVersion = QStringLiteral("2024.12.31-rc.1_") + QString(48, QLatin1Char('9'));

using Step = std::function<void(UpdateWidget *, DownloadManager *)>;

Step progress(qint64 received, qint64 total, double rate)
{
    return [=](UpdateWidget *, DownloadManager *manager) {
        emit manager->statusChanged(received, total, formatByteRate(rate));
    };
}

Step failed()
{
    return [](UpdateWidget *dialog, DownloadManager *manager) {
        emit manager->error();
        dialog->findChild<QTimer *>(QStringLiteral("retryTimer"))->stop();
    };
}

// "tip": ready to install. "force": no installer on disk, so its check fails
// and the update ends for this run.
Step finished()
{
    return [](UpdateWidget *, DownloadManager *manager) { emit manager->finished(); };
}

Step paused()
{
    return [](UpdateWidget *, DownloadManager *manager) { emit manager->speedChanged(0.0); };
}

QString describe(const QLabel *label)
{
    return QStringLiteral("%1 \"%2\" (%3 of %4 px)")
        .arg(label->objectName(), label->text())
        .arg(QFontMetrics(label->font()).horizontalAdvance(label->text()))
        .arg(label->contentsRect().width());
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

void tst_UpdateDialogLayout::initTestCase()
{
    // The style sheets name their images relative to the program folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(ZEL_BINARY_DIR "/bin")));
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    m_silent.setSilent();
    QVERIFY(m_silent.listen());
}

void tst_UpdateDialogLayout::textsFitTheirLabels_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<Step>>("steps");
    const qint64 gib = 1073741824;
    for (const QString &type : {QStringLiteral("tip"), QStringLiteral("force")}) {
        for (const QString &version : {QStringLiteral("2.0.0"), longestVersion}) {
            const QString row = type + QLatin1String(version == longestVersion ? ", longest version" : "");
            QTest::newRow(qPrintable(row + QStringLiteral(", offered"))) << type << version << QList<Step>{};
            QTest::newRow(qPrintable(row + QStringLiteral(", first bytes")))
                << type << version << QList<Step>{progress(40, 6531, 700)};
            QTest::newRow(qPrintable(row + QStringLiteral(", widest figures")))
                << type << version << QList<Step>{progress(gib - 102400, gib - 102400, 1023.9 * 1048576)};
            QTest::newRow(qPrintable(row + QStringLiteral(", largest installer")))
                << type << version << QList<Step>{progress(gib / 2, gib, 3.0 * gib)};
            QTest::newRow(qPrintable(row + QStringLiteral(", failed, retrying")))
                << type << version << QList<Step>{progress(4396, 6531, 4396), failed()};
            QTest::newRow(qPrintable(row + QStringLiteral(", stopped")))
                << type << version << QList<Step>{progress(4396, 6531, 4396), paused()};
            QTest::newRow(qPrintable(row + (type == QLatin1String("tip") ? QStringLiteral(", downloaded") : QStringLiteral(", not installed"))))
                << type << version << QList<Step>{progress(6531, 6531, 700), finished()};
        }
    }
}

void tst_UpdateDialogLayout::textsFitTheirLabels()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QList<Step>, steps);

    UpdateWidget dialog(nullptr);
    auto *manager = dialog.findChild<DownloadManager *>();
    latestVersionNum = version;
    emit dialog.findChild<Updater *>()->showUpdaterWidget(
        type, {m_silent.url(QStringLiteral("/installer.exe"))}, m_home.path() + QStringLiteral("/ZEL/update/"));
    for (const Step &step : qAsConst(steps))
        step(&dialog, manager);
    QVERIFY(dialog.isVisible());

    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    int texts = 0;
    for (QLabel *label : labels) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++texts;
        label->ensurePolished();
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(), qPrintable(describe(label)));
        QVERIFY2(metrics.height() <= label->contentsRect().height(), qPrintable(describe(label)));
    }
    // Title, status and action at the least.
    QVERIFY2(texts >= 3, qPrintable(QString::number(texts)));

    // The version is there, whole or elided in its middle.
    const QLabel *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
    QVERIFY(title);
    if (version == longestVersion)
        QVERIFY2(title->text().contains(version.left(4)) && title->text().contains(QChar(0x2026)), qPrintable(title->text()));
    else
        QVERIFY2(title->text().contains(version), qPrintable(title->text()));
    QCOMPARE(title->toolTip().contains(version), true);

    // For a look at every state: ZEL_UPDATE_DIALOG_SHOTS=<folder>.
    const QString shots = qEnvironmentVariable("ZEL_UPDATE_DIALOG_SHOTS");
    if (!shots.isEmpty()) {
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        QVERIFY(dialog.grab().save(QStringLiteral("%1/%2-x%3.png").arg(shots, name).arg(dialog.devicePixelRatioF())));
    }
}

QTEST_MAIN(tst_UpdateDialogLayout)
#include "tst_updatedialoglayout.moc"
