// The POSIX serial system's own controls, for the serial layer.
#pragma once

/// Forgets the FOSSIL handle's line, so WELCOMER_FOSSIL is read afresh.
void ResetPosixSerialSystem();
