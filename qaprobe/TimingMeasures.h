#pragma once
// The decisions of the field dominance, frame rate and pull-down checks, on
// what the checks counted.
#include "qaprobe/Export.h"
#include "qaprobe/QARecords.h"

#include <utility>

namespace qaprobe {

// From the number of pictures and the sums of their interlaced and
// top-field-first flags: shares above 0.8 or below 0.2 decide.
QAPROBE_API std::pair<QA_FrameType, QA_FieldType> FieldDominanceOf(int pictures, int interlaced, int topFirst);

// A rate rounded to hundredths, in single precision.
QAPROBE_API float RoundedRate(double rate);

// The rate at which `pictures` pictures between the times `first` and `last`
// (seconds) are presented: intervals over the span, rounded; 0 when fewer
// than two pictures or no span.
QAPROBE_API float PresentedRate(int pictures, double first, double last);

// The pull-down result from the counts of 3:2 and 2:2 groups among
// `measurements` frames asked for, of which `measured` were measured.
QAPROBE_API QA_PullDown PullDownOf(int threeTwoGroups, int twoTwoGroups, double measurements, int measured);

}  // namespace qaprobe
