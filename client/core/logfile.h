#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// The client's log on disk: "Zel.log" and its older parts "Zel.1.log" to
// "Zel.4.log" (by default), each at most 1 MiB; the oldest part is dropped
// when the current file is full. Lines are handed over without waiting for
// the disk: a thread of its own writes them. A file that cannot be opened or
// written (no folder, a full disk) switches file logging off with one line on
// standard error; the lines then only go where they went before.
class LogFile
{
public:
    static constexpr qint64 defaultMaxFileBytes = 1024 * 1024;
    static constexpr int defaultOlderFiles = 4;
    // Lines the writer has not taken yet; beyond this they are counted and
    // dropped rather than held in memory.
    static constexpr qint64 maxQueuedBytes = 4 * 1024 * 1024;

    LogFile(const QString &folder, const QString &baseName, qint64 maxFileBytes = defaultMaxFileBytes,
            int olderFiles = defaultOlderFiles);
    // Writes what is queued, then ends the writer.
    ~LogFile();

    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens the current file (starting a new part when it is full) and the
    // writer; false when file logging is off.
    bool open();
    // Where a line comes from. A page's lines (its console) take at most a
    // quarter of each file: a page that floods never fills a file alone, so
    // it can never push the client's own lines out of the log.
    enum class Source { Client, Page };
    static constexpr int pageShareDivisor = 4;

    // One line, ending in "\n"; a line longer than a file is cut to fit.
    void append(const QByteArray &line, Source source = Source::Client);
    // Waits until everything appended so far is written or file logging is
    // off, for at most timeoutMs.
    bool flush(int timeoutMs = 5000);

    bool isWorking() const;
    QString path() const;
    // The file of the n-th older part ("Zel.n.log"); 0 is the current file.
    QString partPath(int n) const;

private:
    void run();
    void writeBatch(const QByteArray &batch);
    bool rotate();
    // A new file: the pages' share starts again, and the count of what was
    // left out of the last one is its first line.
    bool startPageShare();
    bool openCurrent();
    void fail(const QString &reason);

    const QString m_folder;
    const QString m_baseName;
    const qint64 m_maxFileBytes;
    const int m_olderFiles;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QByteArray m_queue;
    qint64 m_dropped = 0;
    // Page bytes handed over for the current file, and page lines left out
    // since it began.
    qint64 m_pageBytes = 0;
    qint64 m_pageLeftOut = 0;
    bool m_writing = false;
    bool m_stopping = false;
    bool m_failed = false;
    bool m_opened = false;
    std::thread m_thread;

    // The writer's own; open() touches them before the writer starts.
    QFile m_file;
    qint64 m_size = 0;
};
