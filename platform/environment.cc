/*
 * Thin wrappers over getenv, setenv and unsetenv; a returned pointer leads into the environment
 * itself, so a later change may invalidate it.
 */
#include "platform/environment.h"

#include <cstdlib>

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

const char* EnvironmentSetting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void SetEnvironmentValue(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

void UnsetEnvironmentValue(const char* name) { unsetenv(name); }
