#include "capturestate.h"

CaptureState *CaptureState::instance()
{
    // Lives until the process ends, like the bridge.
    static CaptureState *state = new CaptureState;
    return state;
}

void CaptureState::report(const QObject *source, bool camera, bool microphone)
{
    if (camera || microphone)
        m_uses.insert(source, Use{camera, microphone});
    else
        m_uses.remove(source);
    bool anyCamera = false;
    bool anyMicrophone = false;
    for (const Use &use : qAsConst(m_uses)) {
        anyCamera = anyCamera || use.camera;
        anyMicrophone = anyMicrophone || use.microphone;
    }
    if (anyCamera == m_camera && anyMicrophone == m_microphone)
        return;
    m_camera = anyCamera;
    m_microphone = anyMicrophone;
    emit changed(m_camera, m_microphone);
}
