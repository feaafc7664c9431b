/*
 * Builds the About prompt's label and value pairs from build constants, the running Qt, the
 * default web profile's user agent and the current environment and log state; nothing is cached,
 * so each call of rows() reads them anew.
 */
#include "aboutinfo.h"

#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreversion.h>

#include "appoption.h"
#include "build_info.h"
#include "constants.h"
#include "deployment_config.h"
#include "logging.h"

namespace AboutInfo {

QString engineVersion(const QString &userAgent)
{
    // Qt 5.15 has no call for the Chromium version; the default user agent
    // names both.
    const QRegularExpressionMatch qt
        = QRegularExpression(QStringLiteral("QtWebEngine/([0-9.]+)")).match(userAgent);
    const QRegularExpressionMatch chromium
        = QRegularExpression(QStringLiteral("Chrome/([0-9.]+)")).match(userAgent);
    // The fallback is fixed when this is compiled, so it can differ from the engine library loaded
    // at run time.
    QString text = QStringLiteral("Qt WebEngine %1")
                       .arg(qt.hasMatch() ? qt.captured(1) : QStringLiteral(QTWEBENGINECORE_VERSION_STR));
    // No fallback here: without a Chrome token the text ends after the engine version.
    if (chromium.hasMatch())
        text += QStringLiteral(", Chromium ") + chromium.captured(1);
    return text;
}

AboutWidget::Rows rows()
{
    // Read once, so that both origins below belong to the same environment.
    const bool test = AppOption::testEnvironmentSelected();
    QString logFile = Logging::filePath();
    // An empty path must stay empty to become "无" below; only a real path gets the "not written"
    // mark.
    if (!logFile.isEmpty() && !Logging::fileWorking())
        logFile += QStringLiteral("（未写入）");
    return {
        {QStringLiteral("版本"), QStringLiteral(ZEL_CLIENT_VERSION)},
        {QStringLiteral("提交"), QStringLiteral(ZEL_CLIENT_COMMIT)},
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("浏览器内核"), engineVersion(QWebEngineProfile::defaultProfile()->httpUserAgent())},
        {QStringLiteral("网页地址"), test ? Deployment::webOriginTest() : Deployment::webOrigin()},
        {QStringLiteral("接口地址"), test ? Deployment::apiOriginTest() : Deployment::apiOrigin()},
        {QStringLiteral("日志文件"), logFile.isEmpty() ? QStringLiteral("无") : logFile},
    };
}

} // namespace AboutInfo
