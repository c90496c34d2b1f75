/*
 * Defines the single shared percent counter, 0 until something is stored.
 */
#include "upload/files/qa/QAProgress.h"

namespace plenk {

std::atomic<int> QAProgressPercent{0};

}  // namespace plenk
