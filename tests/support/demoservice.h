#pragma once

#include <QProcessEnvironment>
#include <QString>

// The demo service (tools/demo-service) for a test: nginx on loopback.
//
// The client reads its service origins at static initialisation, so a test
// program that talks to the service runs itself a second time with the
// origins in its environment: runSelfUnderDemoService() does that from
// main() and returns the child's exit code, or -1 inside the child.
class DemoService
{
public:
    DemoService();
    ~DemoService();

    bool start(const QString &stateDir);
    void stop();

    // ZEL_WEB_ORIGIN etc. as the service printed them.
    QProcessEnvironment origins() const { return m_origins; }
    QString stateDir() const { return m_stateDir; }

    // The state folder of the service this process runs under.
    static QString currentStateDir();
    // The access log of one site: "web", "web-test", "api", "api-test".
    static QString accessLog(const QString &stateDir, const QString &site);
    // The lines of that log that contain every needle, as they stand now.
    static QStringList logLines(const QString &stateDir, const QString &site, const QStringList &needles);
    // Waits until the site's access log has a line containing every needle.
    static QString waitForLogLine(const QString &stateDir, const QString &site,
                                  const QStringList &needles, int timeoutMs);

private:
    QString m_stateDir;
    QProcessEnvironment m_origins;
    bool m_running;
};

int runSelfUnderDemoService(int argc, char **argv);
