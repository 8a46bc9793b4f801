#include "startup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "build_info.h"
#include "licenses/license.h"
#include "listening_reporter.h"
#include "logging/logger.h"
#include "origin/url.h"
#include "pb/config/defaults.h"
#include "pb/config/reader.h"
#include "platform/fdio/fdio.h"
#include "platform/gotext/gotext.h"
#include "platform/io/io.h"
#include "platform/urltext/urltext.h"
#include "process_exit.h"
#include "signals.h"
#include "supervisor.h"

namespace vorund {
namespace {

// How long an orderly shutdown waits for background cache writes.
constexpr std::chrono::seconds kBackgroundTasksShutdownTimeout{2};

using logging::ProcessLogger;

// What start builds; it lives until the process ends.
struct Process {
  std::shared_ptr<ListeningReporter> listening_reporter;
  supervisor sv;
  std::shared_ptr<configpoll::ConfigQueue> configs;
  std::shared_ptr<configpoll::ConfigQueue> raw_configs;
  std::unique_ptr<configpoll::Poller> poller;
  std::shared_ptr<SignalQueue> signals;
  // Neither thread is joined. That is harmless only because this object is never destroyed, as the
  // destructor of a joinable std::thread ends the program.
  std::thread signal_task;
  std::thread apply_loop;
};

// The static is initialized once, on the first call, and later calls return the same object.
Process& TheProcess() {
  static Process* process = new Process();  // never destroyed: exits use _exit
  return *process;
}

}  // namespace

void RegisterOptions(platform::FlagSet& flags, CommandLine* line,
                     platform::DurationParser parse_duration,
                     platform::DurationFormatter format_duration) {
  flags.Bool(&line->version, "version", false, "Print version");
  flags.String(&line->config, "config", "vorund.json",
               "Path to JSON config file or 'stdin' or 'env'");
  flags.Bool(&line->license, "license", false, "Print license information");
  flags.String(&line->defaults, "defaults", "",
               "Default values for some config fields, set by wrappers such as the lorvan-vorund "
               "npm package");
  flags.Int(&line->listening_reporter_fd, "listening-reporter-fd", -1,
            "For internal use by wrappers such as the lorvan-vorund npm package");
  flags.Duration(&line->config_reload_file, "config-reload-file", std::chrono::seconds(5),
                 "How frequently to refresh file configuration.", parse_duration, format_duration);
  flags.Int(&line->config_stdin_max_size, "config-stdin-max-size", 1048576,
            "When using -config=stdin, maximum size allowed for a single config line.");
  flags.Duration(&line->finalize_interval, "finalize-interval", std::chrono::seconds(5),
                 "Time between finalizing and sending reports to cloud service.", parse_duration,
                 format_duration);
}

// The comparison is exact, without trimming or folding case, so "stdin " with a trailing space
// names a file. An empty option also gives a file source, with an empty name; nothing is checked
// here.
ConfigSource ChooseConfigSource(std::string_view config_option) {
  if (config_option == "env") return {SourceKind::kEnv, ""};
  if (config_option == "stdin") return {SourceKind::kStdin, ""};
  return {SourceKind::kFile, std::string(config_option)};
}

std::string VersionLine() {
  return "vorund-proxy " + std::string(Version) + " (from " + kBuild + ")\n";
}

Error start(const ConfigSource& source, const Defaults& defaults, int64_t listening_reporter_fd,
            const CommandLine& line) {
  Process& process = TheProcess();
  supervisor& sv = process.sv;
  sv.origins = std::make_shared<Origins>(std::string(Version));
  sv.logging = std::make_shared<logging::Logs>(ProcessLogger());
  sv.reporting = NewReports(line.finalize_interval);
  sv.stores = std::make_shared<Stores>();
  sv.handler = std::make_shared<Handler>(sv.stores, sv.logging, sv.reporting);
  // The debug server's thread stacks are the quit signal's dump.
  sv.debugServer = std::make_shared<DebugServer>(
      debugserver::ProfilingSources{[](size_t limit) { return DumpThreadStacks(limit); }});

  Result<std::shared_ptr<ListeningReporter>> reporter =
      makeListeningReporter(listening_reporter_fd);
  if (!reporter) return reporter.error();
  process.listening_reporter = std::move(*reporter);

  sv.services =
      std::make_shared<Services>(sv.origins, sv.handler, sv.logging, process.listening_reporter);
  sv.defaults = defaults;

  process.configs = std::make_shared<configpoll::ConfigQueue>(1);
  process.raw_configs = std::make_shared<configpoll::ConfigQueue>(1);
  process.poller = std::make_unique<configpoll::Poller>(
      source.kind, source.file_name, STDIN_FILENO, "VORUND_CONFIG", line.config_reload_file,
      line.config_stdin_max_size, sv.defaults, process.configs, process.raw_configs);
  if (Error err = process.poller->Start()) return err;

  // The signal task starts before the subscription, so that no signal waits without a reader.
  process.signals = std::make_shared<SignalQueue>(kSignalQueueCapacity);
  SignalActions actions;
  configpoll::Poller* poller = process.poller.get();
  actions.poll = [poller] { return poller->Poll(); };
  actions.shutdown = {[services = sv.services, handler = sv.handler] {
                        services->CloseAll();
                        // Cache writes of the last answers finish (briefly) before the exit.
                        handler->BackgroundTasks().WaitIdleFor(kBackgroundTasksShutdownTimeout);
                      },
                      [debug = sv.debugServer] { debug->Close(); },
                      [reports = sv.reporting] { reports->Close(); }};
  process.signal_task = StartSignalTask(process.signals, std::move(actions));
  NotifySignals(process.signals, {SIGHUP, SIGINT, SIGTERM, SIGQUIT});

  // The first document is applied here, on the main task; the apply loop takes the later ones.
  std::optional<configpoll::ConfigPtr> first = process.configs->Receive();
  if (!first) return Error::New("no configuration");
  if (Error err = sv.reloadConfig(**first)) return err;
  process.apply_loop = std::thread([&process] {
    pthread_setname_np(pthread_self(), "vorund-apply");
    RunApplyLoop(process.sv, *process.configs);
  });
  return Error();
}

bool MergeDefaults(std::string_view text, Defaults* defaults) {
  if (text.empty()) return true;
  if (Error err = pb::config::ReadJSON(text, defaults)) {
    ProcessLogger().Error("Error parsing -defaults", {{"error", err}});
    return false;
  }
  if (defaults->graphqlpaths().empty()) {
    ProcessLogger().Error("graphqlPaths entry in -defaults must be a non-empty array");
    return false;
  }
  if (!defaults->originurl().empty()) {
    if (Result<origin::URL> url = origin::ParseURL(defaults->originurl()); !url.ok()) {
      const Error& err = url.error();
      ProcessLogger().Error(
          "Invalid originUrl provided by LorvanVorund",
          {{"error", err}, {"originUrl", platform::RedactedURL(defaults->originurl())}});
      return false;
    }
  }
  return true;
}

void Main(int argc, char** argv) {
  IgnoreSIGPIPE();
  // Every client connection takes a descriptor: the soft limit (often 1024) would refuse
  // clients long before the machine runs short.
  platform::io::RaiseOpenFileLimit();

  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vorund";
  platform::FlagSet flags(program);
  CommandLine line;
  RegisterOptions(flags, &line, platform::ParseDuration, platform::FormatDuration);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (flags.Parse(args) != platform::FlagSet::Outcome::kOk) ExitProcess(kExitUsage);
  line.args = flags.Args();

  // -version is tested first: with both, only the version line is printed.
  if (line.version) {
    platform::WriteFully(STDOUT_FILENO, VersionLine());
    ExitProcess(0);
  }
  if (line.license) {
    platform::WriteFully(STDOUT_FILENO, std::string(licenses::Text()) + "\n");
    ExitProcess(0);
  }

  Defaults defaults = pb::config::BuiltInDefaults();
  if (!MergeDefaults(line.defaults, &defaults)) exitConfigurationError();

  const ConfigSource source = ChooseConfigSource(line.config);
  if (Error err = start(source, defaults, line.listening_reporter_fd, line)) {
    ProcessLogger().Error("Error loading configuration.", {{"error", err}});
    exitConfigurationError();
  }
  ProcessLogger().Info("Vorund proxy started.",
                       {{"build", kBuild}, {"version", std::string(Version)}});

  // The process ends only through a signal or a failure that ends it.
  for (;;) ::pause();
}

}  // namespace vorund
