#pragma once
#include "upload/files/qa/QualityTester.h"

namespace plenk {

// The quality library's own tester.
QualityTesterFactory QAProbeTesterFactory();

}  // namespace plenk
