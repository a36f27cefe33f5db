#include "platform/environment.h"

#include <cstdlib>

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

void SetEnvironmentValue(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}
