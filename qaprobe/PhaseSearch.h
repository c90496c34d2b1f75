#pragma once
// The phase check's search over one block of two equally long channels a and
// b. For each offset o below n/2 (len = n - o), two distances are summed:
// a shifted by o against b, and b shifted by o against a, each sample
// difference taken as |d| >> s (s = 0 for 8-bit, 7 for 16-bit, 23 for
// 32-bit samples, in 64-bit arithmetic). The offset's score is the smaller
// of the two sums divided by len (integer division); the best offset has the
// smallest score, the smaller offset on equal scores. Other sample formats
// give offset 0.
#include "qaprobe/Export.h"
#include "qaprobe/KFAudioStream.h"

namespace qaprobe {

// The search the check uses: exact (the same offset as PlainBestPhaseOffset),
// with distances that stop once the offset cannot win any more.
QAPROBE_API int BestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b);

// Every offset summed to its end, one sample pair at a time: the reference
// the faster search is measured and tested against.
QAPROBE_API int PlainBestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b);

}  // namespace qaprobe
