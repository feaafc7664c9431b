// config.json as any file on disk may hold it: reading never crashes, never
// rewrites an existing file, and a "dev_en_on" always reads as some text.
#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

#include "appoption.h"

// The debug lines of every input would dominate the run time.
static void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_config";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const QtMessageHandler quiet = qInstallMessageHandler(discardMessage);
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QFile file(AppOption::filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
    file.close();

    AppOption::init();
    const QString value = AppOption().value(QStringLiteral("dev_en_on")).toString();
    (void)value;

    if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
        std::abort(); // an existing file is never repaired or replaced
    return 0;
}
