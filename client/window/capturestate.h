#pragma once

#include <QHash>
#include <QObject>

// What the pages take of the machine now: the camera, the microphone, the
// screen. For the title bar's sign; pages come and go with lessons, crashes
// and reloads, and the window reads one answer for all of them.
class CaptureState : public QObject
{
    Q_OBJECT

public:
    struct Use {
        bool camera = false;
        bool microphone = false;
        bool screen = false;

        bool any() const { return camera || microphone || screen; }
        bool operator==(const Use &other) const
        {
            return camera == other.camera && microphone == other.microphone && screen == other.screen;
        }
    };

    static CaptureState *instance();

    void report(const QObject *source, const Use &use);
    void forget(const QObject *source) { report(source, Use()); }

    Use inUse() const { return m_inUse; }

signals:
    void changed(const CaptureState::Use &inUse);

private:
    CaptureState() = default;

    QHash<const QObject *, Use> m_uses;
    Use m_inUse;
};
