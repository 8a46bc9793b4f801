#pragma once

// The process-wide CPU profiler behind "/debug/pprof/profile". The program installs one at
// start (gperftools_profiler.cpp, linked into the vorund executable only); without one the
// endpoint answers that CPU profiling is not available.

#include <memory>
#include <string>

#include "platform/error/error.h"

namespace vorund::debugserver {

class CPUProfiler {
 public:
  virtual ~CPUProfiler() = default;
  // Starts sampling every thread of the process into the file at `path`. Fails when a
  // profile already runs (also one started outside this program's control). Blocks briefly.
  virtual Error Start(const std::string& path) = 0;
  // Stops sampling and completes the file. Does nothing when no profile runs.
  virtual void Stop() = 0;
};

// Installs the process's profiler (before any debug server starts); the object lives until
// the process ends.
void InstallCPUProfiler(std::unique_ptr<CPUProfiler> profiler);
// The installed profiler, or null.
CPUProfiler* InstalledCPUProfiler();

}  // namespace vorund::debugserver
