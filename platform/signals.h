// Termination signals and crash safety. Handlers only record what arrived;
// the door's polling loops act on it, so a signal never interrupts a
// half-written work file. A fatal signal puts the terminal back first.
#pragma once

struct termios;

/// Installs the handlers: SIGTERM, SIGINT, SIGHUP and the other
/// asynchronous signals that would end the process (SIGQUIT, SIGUSR1,
/// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL) are recorded;
/// SIGPIPE, SIGXFSZ and SIGTTOU are ignored; the synchronous faults
/// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) restore the
/// registered terminals and then take their default action.
void InstallSignalHandlers();
/// The first termination signal received and not yet taken, or 0.
int PendingSignal();
/// Forgets the pending signal.
void ClearPendingSignal();
/// A descriptor that becomes readable when a termination signal arrives
/// (until ClearPendingSignal), so a sleep wakes at once; -1 before
/// InstallSignalHandlers.
int SignalWakeFd();
/// Registers a terminal to put back (settings and a reset sequence written
/// to it) when the process dies of a fatal signal. nullptr reset is allowed.
void RegisterCrashRestore(int fd, const struct termios& original, const char* reset_sequence);
/// Forgets the registered terminal (after a normal restore).
void UnregisterCrashRestore();
/// The same for the caller's terminal line: its settings are put back too
/// when the process dies of a fatal signal.
void RegisterLineRestore(int fd, const struct termios& original);
void UnregisterLineRestore();
