#pragma once

#include <QtGlobal>

// The peak resident memory of this process (VmHWM) in KiB, or -1. With
// `reset`, the peak is first set back to what is resident now, so that the
// next reading tells the peak of what ran in between; -1 when it cannot be.
qint64 peakResidentKiB(bool reset);

// How far the peak may grow while the process refuses or streams a flood
// (a huge frame, a bombed answer, a console storm): the allocator's and the
// event loop's own slack. The floods the tests send are far larger.
constexpr qint64 floodGrowthBoundKiB = 16 * 1024;
