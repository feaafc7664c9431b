#pragma once

#include <QProcess>
#include <QString>

#include <memory>

class WinePrefix;

// The stand-in Zel.exe running as the real client does (tests/windows/
// standin.cpp): its lock, image, DLLs and a data file held until release(),
// answering while it runs. Its start is recorded at the prefix's recordPath().
class RunningClient
{
public:
    explicit RunningClient(WinePrefix &wine);
    ~RunningClient();

    // Starts program and waits until it holds its files; false when it never
    // said so. The record starts anew.
    bool start(const QString &program);
    // Asks it to read its version file anew by its path; its answer, or
    // empty when it did not answer.
    QString ask();
    // Lets it end and waits for that.
    void release();

private:
    WinePrefix &m_wine;
    QString m_hold;
    std::unique_ptr<QProcess> m_process;
};
