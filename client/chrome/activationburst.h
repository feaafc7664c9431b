#pragma once

#include <QtGlobal>

// The activation-burst rule of the dialogs: a modal dialog shakes when the
// window system reports a quick run of activation events for it, which is
// how a click on the window it blocks shows up.
struct ActivationBurst
{
    static constexpr qint64 pauseMs = 300; // a gap this long starts a new burst
    static constexpr int shakeAt = 4;      // the event that asks for a shake
    static constexpr int wrapAt = 15;      // the counter starts over here

    // Counts one event at time now (ms) into last/count and tells whether
    // it asks for a shake.
    static bool count(qint64 now, qint64 &last, int &count);
};
