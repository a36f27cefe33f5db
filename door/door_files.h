// The door's own file helpers: the existence test by directory search and
// the open that outlasts a sharing conflict.
#pragma once

#include <cstdint>
#include <string>

struct Door;

/// Whether something (a directory included) answers to `file_name`.
bool FileFound(const std::string& file_name);
/// Opens a file for reading with the ten-tries rule (one second apart);
/// after the tenth failure reports code -1 with `place` + "  Error#: n".
/// Returns the open descriptor.
int OpenWithRetry(Door& door, const std::string& dos_name, const std::string& place);
