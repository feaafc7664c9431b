#pragma once

#include <QHash>
#include <QObject>

// Which pages use the camera or the microphone now, for the title bar's
// indicator. Pages come and go with lessons, crashes and reloads; the window
// reads one answer for all of them.
class CaptureState : public QObject
{
    Q_OBJECT

public:
    static CaptureState *instance();

    void report(const QObject *source, bool camera, bool microphone);
    void forget(const QObject *source) { report(source, false, false); }

    bool cameraInUse() const { return m_camera; }
    bool microphoneInUse() const { return m_microphone; }

signals:
    void changed(bool camera, bool microphone);

private:
    CaptureState() = default;

    struct Use {
        bool camera = false;
        bool microphone = false;
    };
    QHash<const QObject *, Use> m_uses;
    bool m_camera = false;
    bool m_microphone = false;
};
