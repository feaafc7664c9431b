#include "startup.h"

#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QStringList>

#include "corelog.h"
#include "utils.h"
#include "zel/platform/system.h"

namespace {

const QStringList dpiAwareSystems = {
    QStringLiteral("Windows 7"),
    QStringLiteral("Windows 8"),
    QStringLiteral("Windows 8.1"),
    QStringLiteral("Windows 10"),
};

// Parts of the GL_RENDERER texts of rasterisers that run on the CPU. On
// Windows they come wrapped in ANGLE's "ANGLE (...)".
const char *const softwareRenderers[] = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
    "microsoft basic render driver", "gdi generic",
};

} // namespace

RenderPath renderPathFromSettings(const QString &renderPath, const QString &quickBackend)
{
    const QString asked = renderPath.trimmed().toLower();
    if (asked == QLatin1String("gpu"))
        return RenderPath::Gpu;
    if (asked == QLatin1String("software"))
        return RenderPath::Software;
    if (!asked.isEmpty())
        qCWarning(lcCore).noquote() << "ZEL_RENDER_PATH is neither gpu nor software, ignored:" << renderPath;
    if (!quickBackend.isEmpty())
        return quickBackend == QLatin1String("software") || quickBackend == QLatin1String("softwarecontext")
            ? RenderPath::Software
            : RenderPath::Gpu;
    return RenderPath::Probe;
}

RenderPath renderPathSetting()
{
    return renderPathFromSettings(qEnvironmentVariable("ZEL_RENDER_PATH"),
                                  qEnvironmentVariable("QT_QUICK_BACKEND"));
}

bool isSoftwareRenderer(const QString &glRenderer)
{
    const QString name = glRenderer.toLower();
    if (name.trimmed().isEmpty())
        return true;
    for (const char *part : softwareRenderers) {
        if (name.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

void initDpiAwareness(int level)
{
    if (!dpiAwareSystems.contains(Utils::getOsVersionName()))
        return;
    // An access-denied result returns false like the others, so the fallback runs in that case
    // too.
    if (!trySetProcessDpiAwareness(level))
        trySetProcessDPIAware();
}

bool trySetProcessDpiAwareness(int level)
{
    using zel::platform::DpiAwarenessResult;
    switch (zel::platform::setProcessDpiAwarenessInternal(level)) {
    case DpiAwarenessResult::Succeeded:
        qCDebug(lcCore) << "Zel SetProcessDpiAwareness succeeded.";
        return true;
    case DpiAwarenessResult::AccessDenied:
        qCDebug(lcCore) << "Zel Access denied error from SetProcessDpiAwareness.";
        qCDebug(lcCore) << "Zel Function called twice, or manifest was used.";
        return false;
    case DpiAwarenessResult::Unavailable:
    case DpiAwarenessResult::Failed:
        break;
    }
    return false;
}

bool trySetProcessDPIAware()
{
    return zel::platform::setProcessDpiAware();
}

void redirectComSpec()
{
    zel::platform::redirectComSpec(QDir::currentPath().toStdWString());
}

QString localeTag(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QString();
    QString tag = locale.name();
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return tag;
}

std::string engineLanguageSwitch(const QLocale &locale)
{
    const QString tag = localeTag(locale);
    return tag.isEmpty() ? std::string() : "--lang=" + tag.toStdString();
}

std::vector<const char *> browserSwitches(bool remoteDebugging)
{
    std::vector<const char *> switches;
    if (remoteDebugging)
        switches.push_back("--remote-debugging-port=9923");
    switches.push_back("--disable-web-security");
    switches.push_back("--register-pepper-plugins=./pepflashplayer32.dll;application/x-shockwave-flash");
    switches.push_back("--allow-running-insecure-content");
    // With web security off, a frame in the same renderer as its parent can
    // reach into it; a frame of another site gets a renderer of its own.
    switches.push_back("--site-per-process");
    // The pages and the engine speak the system's language with its region
    // ("zh-CN"); left alone, the engine shortens a Chinese system to "zh".
    static const std::string lang = engineLanguageSwitch(QLocale::system());
    if (!lang.empty())
        switches.push_back(lang.c_str());
    return switches;
}

// With a backslash as separator, C:\app\run.exe gives C:/app. Without a separator, lastIndexOf
// returns -1 and left(-1) keeps the whole argument.
QString programFolderFromArgument(const QString &firstArgument)
{
    const QChar separator = QDir::separator();
    QString folder = firstArgument.left(firstArgument.lastIndexOf(separator));
    folder.replace(separator, QLatin1Char('/'));
    return folder;
}
