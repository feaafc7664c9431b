#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

class QRandomGenerator;
class QTimer;

// When a long run asks the service about updates again: after a check that
// got no answer, as soon as the network is back (or after a growing pause),
// and otherwise every few hours. Never sooner than the interval after an
// answer (the spread only adds), never two checks within the floor. An
// offer the student has seen in this run is not offered again.
//
// Each check is one Updater, made by the owner on checkDue(); the Updater
// tells the current schedule how it went.
class UpdateSchedule : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 defaultIntervalMsec = 4 * 60 * 60 * 1000;
    // ZEL_UPDATE_CHECK_INTERVAL (seconds) may not go below this.
    static constexpr qint64 minIntervalMsec = 2000;

    UpdateSchedule(qint64 intervalMsec, QObject *parent);
    ~UpdateSchedule() override;

    // The schedule the running checks report to, if there is one.
    static UpdateSchedule *current();
    // The interval of this installation: the setting, or four hours.
    static qint64 configuredIntervalMsec();
    // `intervalMsec` plus up to an eighth of it, never less.
    static qint64 spread(qint64 intervalMsec, QRandomGenerator *random);

    qint64 intervalMsec() const { return m_intervalMsec; }
    // Checks started so far, the first one included.
    int checksStarted() const { return m_checks; }
    qint64 floorMsec() const;

    // The first check, now.
    void start();
    // The network works again (the service answers after it did not).
    void networkReturned();
    // The check could not start (the last offer is still with the student).
    void skipped();

    // From the Updater.
    void noteAnswered();
    void noteFailed();
    // False when the offer named `key` was made already in this run; true
    // (and remembered) otherwise.
    bool takeOffer(const QString &key);

signals:
    void checkDue();

private:
    void arm(qint64 delayMsec);
    void onTimeout();

    qint64 m_intervalMsec;
    QTimer *m_timer;
    QElapsedTimer m_sinceCheck;
    int m_checks;
    bool m_inFlight;
    bool m_failed;
    int m_failures;
    QSet<QString> m_offered;
};
