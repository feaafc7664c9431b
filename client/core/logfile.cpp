/*
 * Takes log lines from any thread and writes them to a size-limited file on a thread of its own,
 * moving full files up through numbered older parts. append() puts a line in m_queue and wakes
 * run(), which takes the whole queue at once and passes it to writeBatch(), and that calls
 * rotate() when the next line no longer fits. m_mutex guards the queue, the counters and the
 * flags; m_file and m_size have no lock, as only the writer touches them once open() has started
 * it. A failure is final: m_failed is never cleared, and later lines are discarded.
 */
#include "logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

// Two bytes is the least that works: writeBatch() cuts a long line to the limit minus one and adds
// the newline.
LogFile::LogFile(const QString &folder, const QString &baseName, qint64 maxFileBytes, int olderFiles)
    : m_folder(folder)
    , m_baseName(baseName)
    , m_maxFileBytes(qMax<qint64>(maxFileBytes, 2))
    , m_olderFiles(qMax(olderFiles, 0))
{
}

LogFile::~LogFile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so that the writer cannot miss the wake-up between testing its
        // condition and going to sleep. It ends only once the queue is empty, which makes the join
        // below wait for the last lines.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString LogFile::path() const
{
    return partPath(0);
}

QString LogFile::partPath(int n) const
{
    if (n == 0)
        return m_folder + QLatin1Char('/') + m_baseName + QLatin1String(".log");
    return m_folder + QLatin1Char('/') + m_baseName + QLatin1Char('.') + QString::number(n)
        + QLatin1String(".log");
}

bool LogFile::isWorking() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened && !m_failed;
}

bool LogFile::open()
{
    if (m_opened || m_failed)
        return isWorking();
    if (!QDir().mkpath(m_folder)) {
        fail(QStringLiteral("cannot create the folder"));
        return false;
    }
    // Runs before the writer exists, so the file may be touched from here. m_mutex must not be
    // held: fail() and rotate() lock it themselves, and it is not recursive.
    if (!openCurrent())
        return false;
    // A file left full by the last run starts a new part at once.
    if (m_size >= m_maxFileBytes && !rotate())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened = true;
    }
    m_thread = std::thread(&LogFile::run, this);
    return true;
}

bool LogFile::openCurrent()
{
    m_file.setFileName(path());
    // Asked before opening, since opening creates the file. A file that was already there keeps
    // its permissions.
    const bool existed = m_file.exists();
    // Unbuffered: each batch is one write, and a full disk shows at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        fail(m_file.errorString());
        return false;
    }
    // Lesson addresses and the like are the student's own business.
    if (!existed)
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_size = m_file.size();
    return true;
}

namespace {

QByteArray noteLine(const QString &text)
{
    return (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            + QLatin1String(" log: ") + text + QLatin1Char('\n'))
        .toUtf8();
}

} // namespace

void LogFile::append(const QByteArray &line, Source source)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed || m_stopping)
            return;
        if (source == Source::Page) {
            // With the default 1 MiB limit the pages get 262144 bytes per file. The first line
            // over that queues the note, later ones are only counted, and startPageShare() reports
            // the count and resets it in the next file.
            if (m_pageBytes + line.size() > m_maxFileBytes / pageShareDivisor) {
                if (m_pageLeftOut++ == 0)
                    m_queue += noteLine(QStringLiteral("the pages' share of this file is full, "
                                                       "their lines are left out until the next file"));
                return;
            }
            m_pageBytes += line.size();
        }
        if (m_queue.size() + line.size() > maxQueuedBytes) {
            ++m_dropped;
            return;
        }
        m_queue += line;
    }
    m_wake.notify_one();
}

bool LogFile::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_opened)
        return false;
    // An empty queue alone is not enough: run() empties it before writing, so m_writing covers the
    // batch still on its way to the disk. False on a timeout, after a failure, or when the file
    // was never opened.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_failed || (m_queue.isEmpty() && !m_writing && m_dropped == 0);
    }) && !m_failed;
}

void LogFile::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_failed || !m_queue.isEmpty() || m_dropped > 0; });
        if (m_failed || (m_stopping && m_queue.isEmpty() && m_dropped == 0))
            break;
        QByteArray batch;
        batch.swap(m_queue);
        if (m_dropped > 0) {
            batch.prepend(noteLine(QStringLiteral("%1 lines dropped, the disk did not keep up").arg(m_dropped)));
            m_dropped = 0;
        }
        m_writing = true;
        // The disk is written without the lock, so append() never waits for it; writeBatch() also
        // needs it free, as rotate() and fail() take it.
        lock.unlock();
        writeBatch(batch);
        lock.lock();
        m_writing = false;
        m_idle.notify_all();
    }
    m_idle.notify_all();
    lock.unlock();
    m_file.close();
}

// Splits the batch into chunks of whole lines, so that no line is spread over two files. With a
// limit of 100, 60 bytes in the file and two lines of 30, the first is written (90), the second
// would make 120, so the file is rotated before it.
void LogFile::writeBatch(const QByteArray &batch)
{
    int from = 0;
    while (from < batch.size()) {
        int end = batch.indexOf('\n', from);
        end = end < 0 ? batch.size() : end + 1;
        QByteArray line = batch.mid(from, end - from);
        from = end;
        if (line.size() > m_maxFileBytes) {
            // One line never fills more than a file; the cut keeps whole
            // UTF-8 characters.
            int keep = static_cast<int>(m_maxFileBytes) - 1;
            // Steps back while the first byte to be cut is a continuation byte. With a limit of 10
            // and a two-byte character at 8 and 9, keep goes from 9 to 8 and the whole character
            // is dropped.
            while (keep > 0 && (static_cast<unsigned char>(line.at(keep)) & 0xC0) == 0x80)
                --keep;
            line.truncate(keep);
            line += '\n';
        }
        // The longest run of whole lines that still fits the current file.
        QByteArray chunk = line;
        while (from < batch.size()) {
            int next = batch.indexOf('\n', from);
            next = next < 0 ? batch.size() : next + 1;
            if (m_size + chunk.size() + (next - from) > m_maxFileBytes)
                break;
            chunk += batch.mid(from, next - from);
            from = next;
        }
        // True only when the chunk's first line does not fit, since the loop above added no line
        // that went over. A failed rotate() has already called fail(), so the rest of the batch is
        // given up.
        if (m_size + chunk.size() > m_maxFileBytes && !rotate())
            return;
        if (m_file.write(chunk) != chunk.size()) {
            fail(m_file.errorString());
            return;
        }
        m_size += chunk.size();
    }
}

bool LogFile::rotate()
{
    m_file.close();
    // The oldest part goes; the others move up by one. A part that cannot
    // move leaves its place taken, and the current file's move fails below.
    if (m_olderFiles == 0) {
        if (!QFile::remove(path())) {
            fail(QStringLiteral("cannot remove the full file"));
            return false;
        }
        return openCurrent() && startPageShare();
    }
    QFile::remove(partPath(m_olderFiles));
    // From the highest number down, because QFile::rename does not overwrite: with four older
    // parts, 4 is removed, then 3 becomes 4, 2 becomes 3 and 1 becomes 2, which frees 1 for the
    // current file.
    for (int n = m_olderFiles - 1; n >= 1; --n) {
        if (QFileInfo::exists(partPath(n)))
            QFile::rename(partPath(n), partPath(n + 1));
    }
    if (!QFile::rename(path(), partPath(1))) {
        fail(QStringLiteral("cannot move the full file to %1").arg(partPath(1)));
        return false;
    }
    return openCurrent() && startPageShare();
}

bool LogFile::startPageShare()
{
    qint64 leftOut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        leftOut = m_pageLeftOut;
        m_pageLeftOut = 0;
        m_pageBytes = 0;
    }
    if (leftOut == 0)
        return true;
    const QByteArray note = noteLine(QStringLiteral("%1 page lines were left out of the last file").arg(leftOut));
    // Written directly rather than queued, so that it comes before the lines still waiting; it
    // counts towards the new file's size.
    if (m_file.write(note) != note.size()) {
        fail(m_file.errorString());
        return false;
    }
    m_size += note.size();
    return true;
}

// Call it without m_mutex held, from open() or the writer only, because it closes m_file. Waking
// m_idle lets a waiting flush() return false at once instead of running into its timeout.
void LogFile::fail(const QString &reason)
{
    // Not through the toolkit's log, which is what this file serves.
    std::fprintf(stderr, "Zel: log file off, %s: %s\n", path().toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    m_file.close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
        m_queue.clear();
        m_dropped = 0;
    }
    m_idle.notify_all();
}
