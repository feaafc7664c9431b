#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "logfile.h"
#include "smalldisk.h"

namespace {

const int MiB = 1024 * 1024;

// Standard error of this process, caught in a file while the object lives.
class StderrCapture
{
public:
    StderrCapture()
        : m_file(QDir::tempPath() + QStringLiteral("/zel-stderr-XXXXXX"))
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QString text()
    {
        restore();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Lines that name their place in the whole sequence: "<n> <padding>".
QByteArray numberedLine(int n, int bytes)
{
    QByteArray line = QByteArray::number(n) + ' ';
    line += QByteArray(qMax(0, bytes - line.size() - 1), 'x');
    line += '\n';
    return line;
}

// Fills a file with numbered lines up to about `bytes`, starting at `first`;
// returns the next number.
int fillFile(const QString &path, qint64 bytes, int first, int lineBytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    int n = first;
    while (file.size() + lineBytes <= bytes)
        file.write(numberedLine(n++, lineBytes));
    return n;
}

QStringList logFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

public:
    explicit TestLogFile(const QString &smallDisk)
        : m_smallDisk(smallDisk)
    {
    }

private slots:
    void rotation_data();
    void rotation();
    void longLineIsCut();
    void failures_data();
    void failures();
    void appendNeverWaitsForTheDisk();

private:
    QString m_smallDisk;
};

void TestLogFile::rotation_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QList<qint64>>("existing"); // sizes of Zel.log, Zel.1.log, ...
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("keepsEverything");

    QTest::newRow("empty folder") << QString() << QList<qint64>{} << 100 << 100 << 1 << true;
    QTest::newRow("folder not there yet") << QStringLiteral("a/b") << QList<qint64>{} << 100 << 10 << 1 << true;
    QTest::newRow("half-full file goes on") << QString() << QList<qint64>{MiB / 2} << 100 << 100 << 1 << true;
    QTest::newRow("full file turns over at start") << QString() << QList<qint64>{MiB} << 100 << 1 << 2 << true;
    QTest::newRow("nearly full file turns over at the line that does not fit")
        << QString() << QList<qint64>{MiB - 50} << 100 << 3 << 2 << true;
    QTest::newRow("every part full: the oldest goes")
        << QString() << QList<qint64>{MiB, MiB, MiB, MiB, MiB} << 100 << 1 << 5 << false;
    QTest::newRow("6.5 MiB in one run") << QString() << QList<qint64>{} << 1000 << 6800 << 5 << false;
    QTest::newRow("3.5 MiB over two old parts")
        << QString() << QList<qint64>{MiB / 4, MiB} << 4000 << 900 << 5 << true;
}

// Whatever was there and whatever came, the files hold whole lines, at most
// 1 MiB each, at most five of them, and together the newest lines in order,
// ending with the last one written.
void TestLogFile::rotation()
{
    QFETCH(QString, subfolder);
    QFETCH(QList<qint64>, existing);
    QFETCH(int, lineBytes);
    QFETCH(int, lines);
    QFETCH(int, files);
    QFETCH(bool, keepsEverything);

    QTemporaryDir root;
    const QString folder = subfolder.isEmpty() ? root.path() : root.filePath(subfolder);
    LogFile log(folder, QStringLiteral("Zel"));

    // The old parts hold the earliest numbers: the oldest part first.
    int next = 0;
    for (int part = existing.size() - 1; part >= 0; --part)
        next = fillFile(log.partPath(part), existing.at(part), next, 100);
    const int firstNew = next;

    QVERIFY(log.open());
    for (int i = 0; i < lines; ++i) {
        log.append(numberedLine(next++, lineBytes));
        // Within what the queue holds: this is about the files, not the backlog.
        if (i % 1000 == 999)
            QVERIFY(log.flush());
    }
    QVERIFY(log.flush());

    const QStringList names = logFiles(folder);
    QCOMPARE(names.size(), files);
    QList<int> numbers;
    for (int part = files - 1; part >= 0; --part) {
        const QString path = log.partPath(part);
        QVERIFY2(names.contains(QFileInfo(path).fileName()), qPrintable(names.join(QLatin1Char(' '))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.size() <= MiB, qPrintable(QStringLiteral("%1: %2 bytes").arg(path).arg(bytes.size())));
        QVERIFY(bytes.endsWith('\n'));
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            const int n = line.left(line.indexOf(' ')).toInt();
            const int expected = n < firstNew ? 100 : lineBytes;
            QCOMPARE(line.size() + 1, expected);
            numbers.append(n);
        }
    }
    QVERIFY(!numbers.isEmpty());
    QCOMPARE(numbers.last(), next - 1);
    for (int i = 1; i < numbers.size(); ++i)
        QCOMPARE(numbers.at(i), numbers.at(i - 1) + 1);
    QCOMPARE(numbers.first() == 0, keepsEverything);
    // Only whole files are ever dropped: the first kept line opens its file.
    if (!keepsEverything && existing.size() == 5)
        QCOMPARE(numbers.first(), static_cast<int>(existing.at(4) / 100));
}

void TestLogFile::longLineIsCut()
{
    QTemporaryDir root;
    LogFile log(root.path(), QStringLiteral("Zel"));
    QVERIFY(log.open());
    log.append("before\n");
    // A two-byte character across the cut.
    QByteArray huge(MiB + MiB / 2, 'y');
    huge[MiB - 2] = char(0xC3);
    huge[MiB - 1] = char(0xA9);
    huge += '\n';
    log.append(huge);
    log.append("after\n");
    QVERIFY(log.flush());

    QFile current(log.path());
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(current.readAll(), QByteArray("after\n"));
    QFile cut(log.partPath(1));
    QVERIFY(cut.open(QIODevice::ReadOnly));
    const QByteArray bytes = cut.readAll();
    QCOMPARE(bytes.size(), MiB - 1);
    QVERIFY(bytes.endsWith(QByteArray(10, 'y') + '\n'));
    QFile first(log.partPath(2));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("before\n"));
}

void TestLogFile::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("opens");

    QTest::newRow("folder under a file") << QStringLiteral("under a file") << false;
    QTest::newRow("a folder in place of Zel.log") << QStringLiteral("folder as file") << false;
    QTest::newRow("the oldest part is a folder, every part full") << QStringLiteral("stuck parts") << true;
    QTest::newRow("full device (/dev/full)") << QStringLiteral("dev full") << true;
    QTest::newRow("disk fills up (1 MiB tmpfs)") << QStringLiteral("small disk") << true;
}

// One line on standard error, file logging off, nothing else: no crash, no
// later lines, no file beyond the bound.
void TestLogFile::failures()
{
    QFETCH(QString, fault);
    QFETCH(bool, opens);

    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("logs"));
    QDir().mkpath(folder);
    if (fault == QLatin1String("under a file")) {
        QFile file(root.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = file.fileName() + QStringLiteral("/logs");
    } else if (fault == QLatin1String("folder as file")) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Zel.log/inside")));
    } else if (fault == QLatin1String("stuck parts")) {
        for (int part = 0; part < 4; ++part)
            fillFile(LogFile(folder, QStringLiteral("Zel")).partPath(part), MiB, 0, 100);
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Zel.4.log/inside")));
    } else if (fault == QLatin1String("dev full")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), folder + QStringLiteral("/Zel.log")));
    } else if (fault == QLatin1String("small disk")) {
        if (m_smallDisk.isEmpty())
            QSKIP("no private mount namespace for a small tmpfs (needs root)");
        folder = m_smallDisk + QStringLiteral("/logs");
    }

    StderrCapture capture;
    bool opened = false;
    {
        LogFile log(folder, QStringLiteral("Zel"));
        opened = log.open();
        // 3 MiB in lines of 1000 bytes: the small disk is full after one.
        for (int i = 0; i < 3 * 1024; ++i)
            log.append(numberedLine(i, 1000));
        log.flush();
        QVERIFY(!log.isWorking());
        log.append("after the failure\n");
        log.flush();
    }
    const QString err = capture.text();
    QCOMPARE(opened, opens);
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("Zel: log file off, ") + folder + QStringLiteral("/Zel.log: ")),
             qPrintable(err));

    if (fault == QLatin1String("small disk")) {
        qint64 total = 0;
        for (const QString &name : logFiles(folder)) {
            const qint64 size = QFileInfo(folder + QLatin1Char('/') + name).size();
            QVERIFY(size <= MiB);
            total += size;
        }
        // The disk took what it could, and nothing came after the failure.
        QVERIFY(total > 0);
        QFile current(folder + QStringLiteral("/Zel.log"));
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(!current.readAll().contains("after the failure"));
        for (const QString &name : logFiles(folder))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
    if (fault == QLatin1String("stuck parts")) {
        // Nothing moved, nothing grew.
        QVERIFY(QFileInfo(folder + QStringLiteral("/Zel.4.log")).isDir());
        for (int part = 0; part < 4; ++part)
            QVERIFY(QFileInfo(LogFile(folder, QStringLiteral("Zel")).partPath(part)).size() <= MiB);
    }
}

// A disk that takes no bytes (a pipe nobody reads) holds up the writer, not
// the caller: appends keep returning, the excess is counted and dropped, and
// once the disk takes bytes again the file says how many lines are missing.
void TestLogFile::appendNeverWaitsForTheDisk()
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("Zel.log"));
    const QByteArray nativePath = QFile::encodeName(path);
    QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
    const int reader = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    // Files large enough that the pipe is never turned over.
    LogFile log(root.path(), QStringLiteral("Zel"), 64 * MiB);
    QVERIFY(log.open());
    // Four times what the queue holds; the pipe takes 64 KiB of it.
    const int lines = static_cast<int>(4 * LogFile::maxQueuedBytes / 100);
    for (int i = 0; i < lines; ++i)
        log.append(numberedLine(i, 100));
    QVERIFY(!log.flush(200));

    QByteArray received;
    char buffer[65536];
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            ssize_t got;
            while ((got = ::read(reader, buffer, sizeof buffer)) > 0)
                received.append(buffer, static_cast<int>(got));
            return log.flush(10);
        }(),
        20000);
    ::close(reader);

    QVERIFY(received.startsWith(numberedLine(0, 100)));
    // One note each time the writer caught up after a backlog.
    QRegularExpressionMatchIterator notes
        = QRegularExpression(QStringLiteral(" log: (\\d+) lines dropped, the disk did not keep up\n"))
              .globalMatch(QString::fromLatin1(received));
    int dropped = 0;
    int noteCount = 0;
    while (notes.hasNext()) {
        dropped += notes.next().captured(1).toInt();
        ++noteCount;
    }
    QVERIFY2(noteCount > 0, received.right(300).constData());
    const int written = received.count('\n') - noteCount;
    QCOMPARE(written + dropped, lines);
}

int main(int argc, char *argv[])
{
    return runWithSmallDisk<QCoreApplication, TestLogFile>(argc, argv);
}

#include "tst_logfile.moc"
