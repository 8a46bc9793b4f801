#pragma once

// A fixture for tests of the access logs' lines: an access logger writing to a file of its own,
// with two request and two response headers configured, its diagnostics in another file.

#include <gtest/gtest.h>

#include <string>

#include "logging/access_log.h"
#include "logging/logger.h"
#include "logging/output.h"
#include "logging/test_util.h"

namespace vorund::logging {

class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto out = Output::OpenFile(dir_.path() + "/diag");
    ASSERT_TRUE(out.ok());
    diag_.SetOutput(*out);
    AccessLoggingConfig s;
    s.set_destination(path_);
    s.add_requestheaders("user-agent");
    s.add_requestheaders("X-Missing");
    s.add_responseheaders("Content-Type");
    s.add_responseheaders("age");
    ASSERT_FALSE(log_.setConfig(s));
  }

  TempDir dir_;
  std::string path_ = dir_.path() + "/access";
  Logger diag_;
  AccessLogger log_{"request", diag_};
};

}  // namespace vorund::logging
