// How the work files and the file utilities report failure; every header
// of the layer that has an operation that can fail points here.
//
// As in the platform layer (platform/error.h): an operation that can fail
// returns false, or the failure value it is given (-1 for a count, the
// empty text for a backup name, -1 of an open's 1 / 0 / -1), and takes
// `int* error` as its last parameter, where it stores the operating
// system's error number of the step that failed, or the layer's own (EBADF
// for an operation with no file open, ELOOP for a link in a work file's
// place). A success stores 0; nullptr is allowed where only the outcome
// counts. Nothing else tells why: errno after an operation is not part of
// its result, and no operation keeps its last error for a later question.
//
// The library's own yes-or-no answers stay as they are: CopyFile,
// SetFileDateTime and SetHandleCount say only whether it was done, DiskFree
// gives 0 and FileSize -1 for what cannot be told; no caller asks why.
#pragma once

#include "platform/error.h"
