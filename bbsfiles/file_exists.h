// The file-exists test the work-file modules make before they open a file
// the BBS owns.
#pragma once

#include <cstdint>
#include <string_view>

/// -1 when something matches pattern (wildcards allowed; ordinary and
/// read-only files and directories count, hidden entries do not; a pattern
/// ending in "\" or ":" looks inside that directory), 0 otherwise, a missing
/// directory or drive included. A search the caller has under way in
/// dosfs::CurrentSearch() carries on unchanged afterwards.
int16_t FileExists(std::string_view pattern);
