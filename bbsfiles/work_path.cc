/*
 * Holds the one definition of the shared path prefix, initially empty.
 */
#include "bbsfiles/work_path.h"

std::string BbsPath;
