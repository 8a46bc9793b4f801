#include "debugserver/gperftools_profiler.h"

#include <gperftools/profiler.h>

#include <memory>

#include "debugserver/cpu_profiler.h"

namespace vorund::debugserver {
namespace {

// gperftools samples the whole process on the profiling timer (SIGPROF) while a profile runs;
// its file is the legacy CPU profile format that google-pprof reads.
class GperftoolsProfiler final : public CPUProfiler {
 public:
  Error Start(const std::string& path) override {
    ProfilerState state{};
    ProfilerGetCurrentState(&state);
    if (state.enabled) return Error::New("a CPU profile is already running in this process");
    if (ProfilerStart(path.c_str()) == 0) {
      return Error::New("the CPU profiler could not start writing " + path);
    }
    return Error();
  }
  void Stop() override {
    ProfilerState state{};
    ProfilerGetCurrentState(&state);
    if (state.enabled) ProfilerStop();
  }
};

}  // namespace

void InstallGperftoolsProfiler() { InstallCPUProfiler(std::make_unique<GperftoolsProfiler>()); }

}  // namespace vorund::debugserver
