#pragma once

#include <QtGlobal>

// The peak resident memory of this process (VmHWM) in KiB, or -1. With
// `reset`, the peak is first set back to what is resident now, so that the
// next reading tells the peak of what ran in between.
qint64 peakResidentKiB(bool reset);
