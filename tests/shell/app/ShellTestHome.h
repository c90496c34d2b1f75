#pragma once
#include <string>

// A home folder with the shipped settings file pointing at a local service.
void PrepareHome(const std::string& home, int servicePort);
