#include "logging.h"

#include <QDateTime>
#include <QMessageLogContext>

#include <cstring>
#include <memory>
#include <mutex>

#include "logfile.h"
#include "logredaction.h"
#include "logtext.h"

namespace {

// Lines from before the file is started (the single-instance lock, the
// options); more than this is start-up gone wrong, and stderr has it.
const int maxEarlyBytes = 256 * 1024;

std::mutex g_mutex;
QtMessageHandler g_previous = nullptr;
std::unique_ptr<LogFile> g_file;
QByteArray g_early;
bool g_keepEarly = false;
QString g_path;

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'C';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // One line stays one line, whoever wrote its text.
    const QString text = LogText::escaped(redactSecrets(message));
    const QByteArray line = Logging::fileLine(type, context, text);
    // "js" is the engine's own category for the console of a page that is
    // not one of the client's (a pop-up, a page another part opens).
    const LogFile::Source source = context.category
                                           && (std::strcmp(context.category, Logging::pageCategoryName) == 0
                                               || std::strcmp(context.category, "js") == 0)
                                       ? LogFile::Source::Page
                                       : LogFile::Source::Client;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_file)
            g_file->append(line, source);
        else if (g_keepEarly && g_early.size() + line.size() <= maxEarlyBytes)
            g_early += line;
        // The process ends after a fatal line: it must reach the disk first.
        if (type == QtFatalMsg && g_file)
            g_file->flush(2000);
    }
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

namespace Logging {

void install()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_keepEarly = true;
    }
    QtMessageHandler previous = qInstallMessageHandler(handle);
    // Qt hands back its default handler when none was installed.
    if (previous != handle)
        g_previous = previous;
}

bool startFile(const QString &folder)
{
    auto file = std::make_unique<LogFile>(folder, QStringLiteral("Zel"));
    const bool opened = file->open();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keepEarly = false;
    g_path = file->path();
    if (opened) {
        file->append(g_early);
        g_file = std::move(file);
    }
    g_early.clear();
    return opened;
}

void stopFile()
{
    std::unique_ptr<LogFile> file;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        file.swap(g_file);
    }
    // The destructor writes what is queued.
    file.reset();
}

QString filePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_path;
}

bool fileWorking()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_file && g_file->isWorking();
}

QByteArray fileLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "default";
    QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += ' ';
    line += levelLetter(type);
    line += ' ';
    line += category;
    line += ": ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

} // namespace Logging
