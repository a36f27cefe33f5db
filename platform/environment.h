// The process environment: the door's %NAME% expansion, the configuration
// check and the command line's settings read and set it only here.
#pragma once

#include <string>

/// The value of environment variable `name`, or nullptr when it is unset.
const char* EnvironmentValue(const char* name);
/// The value of one of the door's setting variables, or nullptr when it is
/// unset or set to the empty text (which counts as unset).
const char* EnvironmentSetting(const char* name);
/// Sets environment variable `name` to `value`, replacing an earlier value.
void SetEnvironmentValue(const char* name, const std::string& value);
/// Removes environment variable `name`.
void UnsetEnvironmentValue(const char* name);
