#pragma once
#include "upload/files/qa/QualityTester.h"

#include <atomic>

namespace plenk {

// The tester module: the one place that links the quality library, so that
// the program starts without it and only the video check's tests need it.
constexpr char kQATesterModuleName[] = "plenkqatester.so";
constexpr char kCreateQualityTesterName[] = "PlenkCreateQualityTester";

// A new tester of the file (delete it through QualityTester), or null when
// the file cannot be opened as media.
using CreateQualityTesterEntry = QualityTester* (*)(const char* mediaPath, std::atomic<int>* percent,
                                                    const char* configPath, const char* logPath);

}  // namespace plenk
