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
#include "process_exit.h"
#include "shell_log.h"
#include "signals.h"

namespace vorund {
namespace {

using std::chrono::nanoseconds;

// Durations on the command line are read as Go's time.ParseDuration reads them and shown as
// Go's Duration.String shows them.
// TODO: use the Go-style duration text of platform/gotext once it is there.
Result<nanoseconds> ParseDurationOption(std::string_view s) {
  const Error invalid = Error::New("invalid duration");
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return nanoseconds(0);
  if (s.empty()) return invalid;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid;
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > (kLimit - 1) / 10) return invalid;
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid;
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;  // further digits cannot change the value
          continue;
        }
        f = f * 10 + static_cast<uint64_t>(s[j] - '0');
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid;
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return invalid;
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit;
    if (unit_text == "ns") {
      unit = 1;
    } else if (unit_text == "us" || unit_text == "\xC2\xB5s" || unit_text == "\xCE\xBCs") {
      unit = 1000;
    } else if (unit_text == "ms") {
      unit = 1000000;
    } else if (unit_text == "s") {
      unit = 1000000000;
    } else if (unit_text == "m") {
      unit = 60ull * 1000000000;
    } else if (unit_text == "h") {
      unit = 3600ull * 1000000000;
    } else {
      return invalid;
    }
    if (v > kLimit / unit) return invalid;
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid;
    }
    total += v;
    if (total > kLimit) return invalid;
  }
  if (negative) return nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kLimit - 1) return invalid;
  return nanoseconds(static_cast<int64_t>(total));
}

std::string FormatDurationOption(nanoseconds d) {
  const bool negative = d.count() < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(d.count()) : static_cast<uint64_t>(d.count());
  // The fraction of u / 10^prec without trailing zeros (and without the point when zero).
  const auto frac = [](uint64_t* v, int prec) {
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const char digit = static_cast<char>('0' + *v % 10);
      print = print || digit != '0';
      if (print) digits.insert(digits.begin(), digit);
      *v /= 10;
    }
    return print ? "." + digits : std::string();
  };
  std::string out;
  if (u < 1000000000) {
    if (u == 0) return "0s";
    std::string unit;
    int prec;
    if (u < 1000) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    const std::string f = frac(&u, prec);
    out = std::to_string(u) + f + unit;
  } else {
    const std::string f = frac(&u, 9);
    out = std::to_string(u % 60) + f + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

void WriteStdout(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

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
  return std::string("vorund-proxy ") + Version + " (from " + kBuild + ")\n";
}

Error start(const ConfigSource& /*source*/, int64_t listening_reporter_fd,
            const CommandLine& /*line*/) {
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
  RegisterOptions(flags, &line, ParseDurationOption, FormatDurationOption);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (flags.Parse(args) != FlagSet::Outcome::kOk) ExitProcess(kExitUsage);
  line.args = flags.Args();

  // -version is tested first: with both, only the version line is printed.
  if (line.version) {
    WriteStdout(VersionLine());
    ExitProcess(0);
  }
  if (line.license) {
    WriteStdout(std::string(licenses::Text()) + "\n");
    ExitProcess(0);
  }

  // TODO: read -defaults (when not empty) as JSON of Defaults over the built-in Defaults, with
  // its three checks: "Error parsing -defaults", "graphqlPaths entry in -defaults must be a
  // non-empty array" and "Invalid originUrl provided by LorvanVorund", each ending with status
  // 78 through exitConfigurationError.

  const ConfigSource source = ChooseConfigSource(line.config);
  if (Error err = start(source, line.listening_reporter_fd, line)) {
    ShellLog(LogLevel::kError, "Error loading configuration.", {{"error", err.Message()}});
    exitConfigurationError();
  }
  ShellLog(LogLevel::kInfo, "Vorund proxy started.", {{"version", Version}, {"build", kBuild}});

  // The process ends only through a signal or a failure that ends it.
  for (;;) ::pause();
}

}  // namespace vorund
