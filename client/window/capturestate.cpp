/*
 * Keeps the last use reported by each source and signals when their combination changes.
 */
#include "capturestate.h"

CaptureState *CaptureState::instance()
{
    // Lives until the process ends, like the bridge.
    static CaptureState *state = new CaptureState;
    return state;
}

void CaptureState::report(const QObject *source, const Use &use)
{
    // The pointer serves only as a key; a source that goes without an empty report would count as
    // in use for good.
    if (use.any())
        m_uses.insert(source, use);
    else
        m_uses.remove(source);
    Use all;
    for (const Use &one : qAsConst(m_uses)) {
        all.camera = all.camera || one.camera;
        all.microphone = all.microphone || one.microphone;
        all.screen = all.screen || one.screen;
    }
    if (all == m_inUse)
        return;
    m_inUse = all;
    emit changed(m_inUse);
}
