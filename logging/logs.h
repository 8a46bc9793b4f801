#pragma once

#include <memory>
#include <string>

#include "logging/access_log.h"
#include "logging/logger.h"
#include "logging/output.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/sync/rwmutex.h"

namespace vorund::logging {

using LoggingConfig = zuv::vorund::config::proto::Config_Logging;

// Applies the logging section of each configuration to the process logger
// (level, format, destination) and owns the request and query access logs.
class Logs {
 public:
  // Nothing is set until the first SetConfig; the logger writes text to
  // standard error at level info meanwhile.
  explicit Logs(Logger& logger = ProcessLogger());
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // Applies the section; nullptr stands for an absent section.
  Error SetConfig(const LoggingConfig* section);

  // The current access loggers, or null.
  std::shared_ptr<logging::RequestLogger> RequestLogger();
  std::shared_ptr<logging::QueryLogger> QueryLogger();

  // The destination text in force ("" before the first apply).
  std::string LogDestination();

 private:
  Error applyAccessLog(const AccessLoggingConfig* section, const char* type,
                       std::shared_ptr<AccessLogger>* slot);
  void dropAccessLog(std::shared_ptr<AccessLogger>* slot);

  Logger& logger_;
  platform::RWMutex configMu_;
  std::shared_ptr<AccessLogger> requestLogger_;
  std::shared_ptr<AccessLogger> queryLogger_;
  std::string logDestination_;
  std::shared_ptr<Output> logCloser_;
};

// Refuses an unknown level name before a configuration is accepted:
// "logging: invalid level: " and the level parser's message. nullptr stands
// for an absent section.
Error CheckLoggingConfig(const LoggingConfig* section);

}  // namespace vorund::logging
