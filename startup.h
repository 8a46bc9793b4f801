#pragma once

// The program's entry: the command line, -version and -license, and the start-up of the
// long-lived components.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "configpoll/poller.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/flags/flags.h"

namespace vorund {

// The proxy's version text ("1.1.2-dev"), printed by -version, logged at start and sent to
// origins. The build text beside it is kBuild, fixed when the build is configured.
inline constexpr std::string_view Version = kVersion;

// The command-line options and their values.
struct CommandLine {
  bool version = false;
  std::string config;
  bool license = false;
  std::string defaults;
  int64_t listening_reporter_fd = -1;
  std::chrono::nanoseconds config_reload_file{};
  int64_t config_stdin_max_size = 0;
  std::chrono::nanoseconds finalize_interval{};  // read by reporting
  std::vector<std::string> args;                 // after the options; ignored
};

// Registers the options on `flags` with their help texts and defaults; parsed values land in
// *line. Durations are read and shown with the given functions.
void RegisterOptions(platform::FlagSet& flags, CommandLine* line,
                     platform::DurationParser parse_duration,
                     platform::DurationFormatter format_duration);

// Where the configuration comes from: exactly "stdin" or "env" select those sources (letter
// case counts), anything else is a file path.
using SourceKind = configpoll::Source;
struct ConfigSource {
  SourceKind kind = SourceKind::kFile;
  std::string file_name;  // empty for kStdin and kEnv
};
ConfigSource ChooseConfigSource(std::string_view config_option);

// The version line: "vorund-proxy 1.1.2-dev (from <build>)\n".
std::string VersionLine();

using Defaults = zuv::vorund::config::proto::Defaults;

// Reads a -defaults document over *defaults (a key that is present replaces the value, a list
// replaces the list whole, an absent or null key keeps it) and checks the result: the reading
// ("Error parsing -defaults"), a non-empty graphqlPaths ("graphqlPaths entry in -defaults must
// be a non-empty array") and an originUrl that parses as a URL reference ("Invalid originUrl
// provided by LorvanVorund"). The first failure is logged at error level and gives false. An
// empty text is no document: nothing is read or checked.
bool MergeDefaults(std::string_view text, Defaults* defaults);

// Builds and starts everything in its fixed order; returns the first failure. `defaults` is the
// merged -defaults record, read-only from here on.
Error start(const ConfigSource& source, const Defaults& defaults, int64_t listening_reporter_fd,
            const CommandLine& line);

// The whole program: parses argv (status 2 on a bad command line or -h), answers -version and
// -license (status 0), starts the proxy (status 78 on failure) and then waits for ever; the
// process ends through a signal or an exit status.
[[noreturn]] void Main(int argc, char** argv);

}  // namespace vorund
