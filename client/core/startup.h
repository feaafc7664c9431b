#pragma once

#include <QLocale>
#include <QString>
#include <string>
#include <vector>

// Process set-up that must happen before the application object exists.
void initDpiAwareness(int level);
bool trySetProcessDpiAwareness(int level);
bool trySetProcessDPIAware();
void redirectComSpec();

// "zh-CN" for the locale zh_CN: language and region, as the web names them
// (Qt's bcp47Name() drops a region it takes for granted); empty for C.
QString localeTag(const QLocale &locale);

// "--lang=zh-CN" for a Chinese system: the engine's locale, region included;
// empty for the C locale.
std::string engineLanguageSwitch(const QLocale &locale);

// The switches handed to the embedded browser after the process's own
// arguments; the remote-debugging switch only when the deployment asks for it.
std::vector<const char *> browserSwitches(bool remoteDebugging);

// The program folder taken from the first argument, cut at the platform's
// separator and written with forward slashes.
QString programFolderFromArgument(const QString &firstArgument);
