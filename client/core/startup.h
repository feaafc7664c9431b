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

// How the web views reach the screen. Gpu: the engine composes with OpenGL
// and the toolkit draws its frames with OpenGL too. Software: the engine
// composes on the CPU and the toolkit paints the frames as images, which
// costs a third of the CPU where OpenGL itself runs on the CPU, and has no
// WebGL. Probe: no setting; the GL renderer decides once the toolkit is up.
enum class RenderPath { Probe, Gpu, Software };

// The path the settings ask for: "ZEL_RENDER_PATH" ("gpu" or "software"),
// else a scene-graph back-end already chosen through "QT_QUICK_BACKEND"
// (whatever it names is the desktop's choice: no probe); Probe otherwise.
RenderPath renderPathSetting();
RenderPath renderPathFromSettings(const QString &renderPath, const QString &quickBackend);

// Whether a GL renderer (GL_RENDERER) draws on the CPU: Mesa's llvmpipe and
// softpipe, SwiftShader, Windows' WARP and GDI renderers. An empty name, no
// GL at all, counts as the CPU.
bool isSoftwareRenderer(const QString &glRenderer);

// The program folder taken from the first argument, cut at the platform's
// separator and written with forward slashes.
QString programFolderFromArgument(const QString &firstArgument);
