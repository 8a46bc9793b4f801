#include "debugserver/gperftools_profiler.h"
#include "startup.h"

int main(int argc, char** argv) {
  vorund::debugserver::InstallGperftoolsProfiler();
  vorund::Main(argc, argv);
}
