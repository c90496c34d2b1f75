#pragma once
// Symbols the library hands to its callers.
#define QAPROBE_API __attribute__((visibility("default")))
