/*
 * Drives one program in a Wine prefix through files alone: it runs on while the hold file exists,
 * a file of that name plus ".ping" asks for an answer, and its replies are read from the record.
 * start() comes first, as it makes the hold file and empties the record. Every wait has a time
 * limit.
 */
#include "runningclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include "testfiles.h"
#include "wineprefix.h"

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

RunningClient::RunningClient(WinePrefix &wine)
    : m_wine(wine)
    , m_hold(wine.path() + QStringLiteral("/hold"))
{
}

RunningClient::~RunningClient()
{
    release();
}

bool RunningClient::start(const QString &program)
{
    QFile::remove(m_wine.recordPath());
    if (!touch(m_hold))
        return false;
    m_wine.setVariable(QStringLiteral("ZEL_STANDIN_HOLD"), WinePrefix::windowsPath(m_hold));
    m_process = m_wine.start(WinePrefix::windowsPath(program), {});
    // Taken back at once, so that programs started later in this prefix do not hold as well.
    m_wine.removeVariable(QStringLiteral("ZEL_STANDIN_HOLD"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && !parseReport(TestFiles::readFile(m_wine.recordPath())).contains(QStringLiteral("held")))
        QTest::qWait(100);
    return parseReport(TestFiles::readFile(m_wine.recordPath())).contains(QStringLiteral("held"));
}

QString RunningClient::ask()
{
    const int before = parseReport(TestFiles::readFile(m_wine.recordPath())).values(QStringLiteral("alive")).size();
    if (!touch(m_hold + QStringLiteral(".ping")))
        return QString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && parseReport(TestFiles::readFile(m_wine.recordPath())).values(QStringLiteral("alive")).size() == before)
        QTest::qWait(100);
    const QStringList answers = parseReport(TestFiles::readFile(m_wine.recordPath())).values(QStringLiteral("alive"));
    // values() lists the latest insertion first; comparing with the earlier count keeps an old
    // answer from passing as new.
    return answers.size() > before ? answers.first() : QString();
}

void RunningClient::release()
{
    QFile::remove(m_hold);
    if (m_process && !m_process->waitForFinished(60000))
        m_process->kill();
    m_process.reset();
}
