#include "logging/logs.h"

#include <mutex>
#include <shared_mutex>

#include "platform/ascii/ascii.h"

namespace vorund::logging {
namespace {}  // namespace

Logs::Logs(Logger& logger) : logger_(logger) {}

Logs::~Logs() {
  std::unique_lock<platform::RWMutex> lock(configMu_);
  // The process logger may outlive this object: point it back at standard
  // error before the file it writes to is closed.
  if (logCloser_ && logger_.GetOutput() == logCloser_) logger_.SetOutput(Output::Stderr());
  safeClose(logCloser_, logger_);
}

Error CheckLoggingConfig(const LoggingConfig* section) {
  if (!section || section->level().empty()) return Error();
  Result<Level> level = ParseLevel(section->level());
  if (!level.ok()) return Error::Wrap("logging: invalid level", level.error());
  return Error();
}

Error Logs::SetConfig(const LoggingConfig* section) {
  std::unique_lock<platform::RWMutex> lock(configMu_);
  if (!section) {
    dropAccessLog(&requestLogger_);
    dropAccessLog(&queryLogger_);
    logger_.SetFormat(Format::kText);
    logDestination_ = "stderr";
    // The new output is in place before the old file closes, so no entry in
    // between goes to a closed file.
    logger_.SetOutput(Output::Stderr());
    safeClose(logCloser_, logger_);
    logCloser_.reset();
    return Error();
  }

  // 1. Format: a fresh formatter on every apply; unknown numbers change nothing.
  switch (section->format()) {
    case LoggingConfig::TEXT:
      logger_.SetFormat(Format::kText);
      break;
    case LoggingConfig::JSON:
      logger_.SetFormat(Format::kJSON);
      break;
    default:
      break;
  }

  // 2. Destination, reopened only when its text changed.
  const std::string dest = section->destination().empty() ? "stderr" : section->destination();
  if (dest != logDestination_) {
    std::shared_ptr<Output> out, file;
    const std::string lower = platform::ascii::ToLower(dest);
    if (lower == "stderr") {
      out = Output::Stderr();
    } else if (lower == "stdout") {
      out = Output::Stdout();
    } else {
      Result<std::shared_ptr<Output>> opened = Output::OpenFile(dest);
      if (!opened.ok()) return opened.error();
      out = file = *opened;
    }
    logDestination_ = dest;
    logger_.SetOutput(out);
    safeClose(logCloser_, logger_);
    logCloser_ = file;
  }

  // 3. Level; the line is written after the change, so a level above info hides it.
  Level level = Level::kInfo;
  if (!section->level().empty()) {
    Result<Level> parsed = ParseLevel(section->level());
    if (!parsed.ok()) return Error::Wrap("logging: invalid level", parsed.error());
    level = *parsed;
  }
  if (level != logger_.GetLevel()) {
    logger_.SetLevel(level);
    logger_.Info("Set log level.", {{"logLevel", LevelName(level)}});
  }

  // 4, 5. Access logs.
  if (Error err = applyAccessLog(section->has_request() ? &section->request() : nullptr, "request",
                                 &requestLogger_)) {
    return err;
  }
  return applyAccessLog(section->has_query() ? &section->query() : nullptr, "query", &queryLogger_);
}

Error Logs::applyAccessLog(const AccessLoggingConfig* section, const char* type,
                           std::shared_ptr<AccessLogger>* slot) {
  if (!section) {
    dropAccessLog(slot);
    return Error();
  }
  if (!*slot) *slot = std::make_shared<AccessLogger>(type, logger_);
  return (*slot)->setConfig(*section);
}

void Logs::dropAccessLog(std::shared_ptr<AccessLogger>* slot) {
  if (!*slot) return;
  (void)(*slot)->Close();
  slot->reset();
}

std::shared_ptr<RequestLogger> Logs::RequestLogger() {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  return requestLogger_;
}

std::shared_ptr<QueryLogger> Logs::QueryLogger() {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  return queryLogger_;
}

std::string Logs::LogDestination() {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  return logDestination_;
}

}  // namespace vorund::logging
