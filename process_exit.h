#pragma once

// Ending the process. Every exit flushes what the process has buffered and then calls _exit, so
// that threads still running and static destructors cannot turn the intended status into a
// crash or a different status.

namespace vorund {

inline constexpr int kExitUsage = 2;                // invalid command line, -h, -help
inline constexpr int kExitSignal = 1;               // orderly shutdown on interrupt or terminate
inline constexpr int kExitConfigurationError = 78;  // any start-up failure

// Flushes standard output, standard error and the C streams, then ends with `status`.
[[noreturn]] void ExitProcess(int status);

// Ends the process with status 78.
[[noreturn]] void exitConfigurationError();

// Ends the process after a shutdown caused by `signal`, with status 1.
[[noreturn]] void dieWithSignal(int signal);

}  // namespace vorund
