#pragma once

namespace vorund::debugserver {

// Installs the gperftools CPU profiler as the process's profiler. Only the vorund executable
// links gperftools; nothing of it runs until a profile is asked for.
void InstallGperftoolsProfiler();

}  // namespace vorund::debugserver
