#pragma once

// Captures the process log of a test as parsed JSON entries.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "transport/encoding.h"

namespace vorund::graphql::testing {

// A writer that appends to a string, for passing in place.
struct Into {
  explicit Into(std::string* s) : w(s) {}
  operator transport::Writer&() { return w; }  // NOLINT(google-explicit-constructor)
  transport::StringWriter w;
};

// While alive, the process logger writes JSON at debug level into a private temporary file.
class LogCapture {
 public:
  LogCapture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-graphql-XXXXXX").string();
    char* dir = mkdtemp(tmpl.data());
    if (dir == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    dir_ = dir;
    path_ = dir_ + "/log";
    auto out = logging::Output::OpenFile(path_);
    if (!out.ok()) {
      ADD_FAILURE() << out.error().Message();
      return;
    }
    auto& log = logging::ProcessLogger();
    old_output_ = log.GetOutput();
    old_level_ = log.GetLevel();
    old_format_ = log.GetFormat();
    log.SetFormat(logging::Format::kJSON);
    log.SetLevel(logging::Level::kDebug);
    log.SetOutput(*out);
  }
  ~LogCapture() {
    auto& log = logging::ProcessLogger();
    if (old_output_) log.SetOutput(old_output_);
    log.SetLevel(old_level_);
    log.SetFormat(old_format_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Every entry written so far, in order.
  std::vector<platform::json::Map> Entries() const {
    std::ifstream in(path_);
    std::vector<platform::json::Map> out;
    std::string line;
    while (std::getline(in, line)) {
      auto v = platform::json::Parse(line);
      if (v.ok() && v->IsMap()) out.push_back(v->AsMap());
    }
    return out;
  }

  // The entries whose message is `msg`.
  std::vector<platform::json::Map> With(std::string_view msg) const {
    std::vector<platform::json::Map> out;
    for (auto& e : Entries()) {
      const auto* m = e.Find("msg");
      if (m != nullptr && m->IsString() && m->AsString() == msg) out.push_back(e);
    }
    return out;
  }

  // A text field of an entry, "" when absent.
  static std::string Text(const platform::json::Map& e, std::string_view key) {
    const auto* v = e.Find(key);
    return v != nullptr && v->IsString() ? v->AsString() : std::string();
  }
  // A number field of an entry, -12345 when absent.
  static double Number(const platform::json::Map& e, std::string_view key) {
    const auto* v = e.Find(key);
    return v != nullptr && v->IsNumber() ? v->AsNumber() : -12345;
  }

 private:
  std::string dir_;
  std::string path_;
  std::shared_ptr<logging::Output> old_output_;
  logging::Level old_level_ = logging::Level::kInfo;
  logging::Format old_format_ = logging::Format::kText;
};

}  // namespace vorund::graphql::testing
