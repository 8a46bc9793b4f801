#include "startup.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "build_info.h"
#include "licenses/license.h"
#include "listening_reporter.h"
#include "pb/config/defaults.h"
#include "platform/gotext/gotext.h"
#include "process_exit.h"
#include "shell_io.h"
#include "shell_log.h"
#include "signals.h"

namespace vorund {
namespace {

// What start builds; it lives until the process ends.
struct Process {
  std::shared_ptr<ListeningReporter> listening_reporter;
  std::shared_ptr<SignalQueue> signals;
  std::thread signal_task;
};

Process& TheProcess() {
  static Process* process = new Process();  // never destroyed: exits use _exit
  return *process;
}

}  // namespace

void RegisterOptions(FlagSet& flags, CommandLine* line, DurationParser parse_duration,
                     DurationFormatter format_duration) {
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

ConfigSource ChooseConfigSource(std::string_view config_option) {
  if (config_option == "env") return {SourceKind::kEnv, ""};
  if (config_option == "stdin") return {SourceKind::kStdin, ""};
  return {SourceKind::kFile, std::string(config_option)};
}

std::string VersionLine() {
  return "vorund-proxy " + std::string(Version) + " (from " + kBuild + ")\n";
}

Error start(const ConfigSource& /*source*/, const Defaults& /*defaults*/,
            int64_t listening_reporter_fd, const CommandLine& /*line*/) {
  Process& process = TheProcess();
  // TODO: create the origin registry Origins with ProxyVersion = Version.
  // TODO: create the log settings Logs (no access loggers, no destination yet).
  // TODO: create the reporting coordinator with NewReports (it starts its two tasks).
  // TODO: create the store registry Stores.
  // TODO: create the request pipeline Handler with Stores, Logs and Reports.
  // TODO: create the debug server, not serving.

  Result<std::shared_ptr<ListeningReporter>> reporter =
      makeListeningReporter(listening_reporter_fd);
  if (!reporter) return reporter.error();
  process.listening_reporter = std::move(*reporter);

  // TODO: create the front-end set Services with Origins, Handler, Logs and the listening
  // reporter.
  // TODO: create the supervisor holding all of the above and the merged Defaults.
  // TODO: make the queues Configs and rawConfigs (capacity 1 each), create the configuration
  // Poller for the source and start it; its failure is the failure of start.

  // The signal task starts before the subscription, so that no signal waits without a reader.
  process.signals = std::make_shared<SignalQueue>(kSignalQueueCapacity);
  SignalActions actions;
  // TODO: actions.poll = the Poller's Poll; actions.shutdown = CloseAll of Services, Close of
  // the debug server, Close of Reports.
  process.signal_task = StartSignalTask(process.signals, std::move(actions));
  NotifySignals(process.signals, {SIGHUP, SIGINT, SIGTERM, SIGQUIT});

  // TODO: take the first document from Configs and apply it with the supervisor's
  // reloadConfig; its failure is the failure of start. Then start the apply loop.
  return Error();
}

void Main(int argc, char** argv) {
  IgnoreSIGPIPE();

  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vorund";
  FlagSet flags(program);
  CommandLine line;
  RegisterOptions(flags, &line, platform::ParseDuration, platform::FormatDuration);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (flags.Parse(args) != FlagSet::Outcome::kOk) ExitProcess(kExitUsage);
  line.args = flags.Args();

  // -version is tested first: with both, only the version line is printed.
  if (line.version) {
    WriteFully(STDOUT_FILENO, VersionLine());
    ExitProcess(0);
  }
  if (line.license) {
    WriteFully(STDOUT_FILENO, std::string(licenses::Text()) + "\n");
    ExitProcess(0);
  }

  Defaults defaults = pb::config::BuiltInDefaults();
  // TODO: when -defaults is not empty, read it as JSON of Defaults over `defaults` with the
  // configuration reader (unknown keys rejected), then check in this order, each failure logged
  // at error level and ending through exitConfigurationError: the reading ("Error parsing
  // -defaults" with `error`), an empty graphqlPaths ("graphqlPaths entry in -defaults must be a
  // non-empty array"), an originUrl that does not parse as a URL reference ("Invalid originUrl
  // provided by LorvanVorund" with `originUrl` and `error`).

  const ConfigSource source = ChooseConfigSource(line.config);
  if (Error err = start(source, defaults, line.listening_reporter_fd, line)) {
    ShellLog(LogLevel::kError, "Error loading configuration.", {{"error", err.Message()}});
    exitConfigurationError();
  }
  ShellLog(LogLevel::kInfo, "Vorund proxy started.",
           {{"version", std::string(Version)}, {"build", kBuild}});

  // The process ends only through a signal or a failure that ends it.
  for (;;) ::pause();
}

}  // namespace vorund
