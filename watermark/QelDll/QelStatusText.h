#pragma once
// The watermark library's status codes in words, for the people who read a
// tool's output or the program's log.
#include <cstdint>
#include <string>

// What a job's status code means; "audio library error" for a code of the
// audio library that has no text of its own.
const char* QelStatusText(std::int32_t status);

// The same for a job on `input` of file kind `kind` (QEL_KIND_*): a WAV
// refused at opening is told apart when it is an RF64 file, which looks like
// a WAV file to its user.
std::string QelFailureText(std::int32_t status, int kind, const std::string& input);
