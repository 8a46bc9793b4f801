#pragma once

// For tests: points the process logger at a private file (JSON format, level debug) and reads
// its entries back as "level message key=value ..." lines, fields in sorted order. Events of
// the test's own can be put among them with Add, in the order they happen.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/logger.h"
#include "logging/output.h"
#include "platform/json/reader.h"

namespace vorund {

class LogCapture {
 public:
  LogCapture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-logcap-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    path_ = dir_ + "/log";
    output_ = *logging::Output::OpenFile(path_);
    logging::Logger& logger = logging::ProcessLogger();
    logger.SetFormat(logging::Format::kJSON);
    logger.SetLevel(logging::Level::kDebug);
    logger.SetOutput(output_);
  }
  ~LogCapture() {
    logging::Logger& logger = logging::ProcessLogger();
    logger.SetOutput(logging::Output::Stderr());
    logger.SetFormat(logging::Format::kText);
    logger.SetLevel(logging::Level::kInfo);
    (void)output_->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Records an event of the test's own among the log lines.
  void Add(const std::string& event) { (void)output_->Write("= " + event + "\n"); }

  std::vector<std::string> Lines() {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    std::string raw;
    while (std::getline(in, raw)) {
      if (raw.rfind("= ", 0) == 0) {
        lines.push_back(raw.substr(2));
        continue;
      }
      Result<platform::json::Value> entry = platform::json::Parse(raw);
      if (!entry.ok() || !entry->IsMap()) {
        lines.push_back("unreadable: " + raw);
        continue;
      }
      const platform::json::Map& map = entry->AsMap();
      std::string line = Text(map.Find("level")) + " " + Text(map.Find("msg"));
      for (const platform::json::Member& m : map) {
        if (m.key == "time" || m.key == "level" || m.key == "msg") continue;
        line += " " + m.key + "=" + Text(&m.value);
      }
      lines.push_back(std::move(line));
    }
    return lines;
  }

  // Waits (a few seconds at most) until at least n lines are there.
  std::vector<std::string> Wait(size_t n) {
    for (int i = 0; i < 500; ++i) {
      std::vector<std::string> lines = Lines();
      if (lines.size() >= n) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Lines();
  }

 private:
  static std::string Text(const platform::json::Value* v) {
    if (v == nullptr) return "";
    if (v->IsString()) return v->AsString();
    if (v->IsBool()) return v->AsBool() ? "true" : "false";
    if (v->IsNumber()) {
      std::ostringstream s;
      s << v->AsNumber();
      return s.str();
    }
    if (v->IsNull()) return "null";
    return "?";
  }

  std::string dir_;
  std::string path_;
  std::shared_ptr<logging::Output> output_;
};

}  // namespace vorund
