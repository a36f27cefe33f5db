// The file-exists test the work-file modules make before they open a file
// the BBS owns.
#pragma once

#include <cstdint>
#include <string_view>

/// True when something matches pattern (wildcards allowed; ordinary and
/// read-only files and directories count, hidden entries do not; a pattern
/// ending in "\" or ":" looks inside that directory), false otherwise, a missing
/// directory or drive included. A search the caller has under way in
/// dosfs::CurrentSearch() carries on unchanged afterwards.
bool FileExists(std::string_view pattern);
