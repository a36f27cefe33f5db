// The directory prefix of the BBS work files, without a trailing backslash.
// Callers set it before every call into the work-file modules, which append
// "\NWORK\DOORS.TMP", "\MWORK\USERS.DAT" or "\MWORK\NETWORK.DAT".
#pragma once

#include <string>

extern std::string BbsPath;
