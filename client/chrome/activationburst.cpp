/*
 * Keeps its state in the caller's two variables; events 4 and 19 of an unbroken run shake.
 */
#include "activationburst.h"

bool ActivationBurst::count(qint64 now, qint64 &last, int &count)
{
    bool shake = false;
    if (now - last >= pauseMs) {
        count = 1;
    } else {
        ++count;
        if (count == shakeAt)
            shake = true;
        if (count == wrapAt)
            count = 0;
    }
    last = now;
    return shake;
}
