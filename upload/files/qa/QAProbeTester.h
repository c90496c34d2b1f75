#pragma once
#include "upload/files/qa/QualityTester.h"

namespace plenk {

// The quality library's own tester, from the tester module "plenkqatester.so"
// in `folder` (the install folder), loaded at the first use. Without the
// module or the library each call throws, so the tests are skipped.
QualityTesterFactory QAProbeTesterFactory(const std::string& folder);

}  // namespace plenk
