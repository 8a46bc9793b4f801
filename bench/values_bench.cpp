// Decode-then-encode throughput of a GraphQL answer of about 10 KB and 100 KB:
// our JSON reader and writer, a RapidJSON SAX reader filling our value type with
// our writer, our CBOR codec, and RapidJSON's own reader and writer as reference.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "cbor/cbor.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace json = vorund::platform::json;

namespace {

// A deterministic answer shaped like a product listing with nested reviews and a
// tracing extension: short and long strings, numbers, booleans, nulls, nesting.
std::string MakeAnswer(size_t target) {
  std::string s = R"({"data":{"products":[)";
  // The fixed seed lets repeated runs of one build work on the same text.
  unsigned seed = 12345;
  // Steps the generator and returns the new seed. Unsigned arithmetic wraps by definition, so the
  // overflow is intended to happen here.
  auto next = [&] { return seed = seed * 1103515245 + 12345; };
  int i = 0;
  // The margin leaves room for another product, so the result lands near the target, not exactly
  // on it. For 10 * 1024 a new product is started only while the text is shorter than 9640 bytes.
  while (s.size() + 600 < target) {
    if (i > 0) s += ",";
    // Prices run from 0 to 99.99 and ratings from 0 to 4.9, printed with six decimals: a remainder
    // of 1234 becomes 12.340000. In a raw literal the backslash sequences stay as written, so the
    // readers get real JSON escapes to decode.
    s +=
        R"({"__typename":"Product","id":"UHJvZHVjdDo)" + std::to_string(1000 + i) +
        R"(","name":"Widget )" + std::to_string(i) + R"( Deluxe","price":)" +
        std::to_string(next() % 10000 / 100.0) + R"(,"inStock":)" +
        (next() % 2 ? "true" : "false") + R"(,"rating":)" + std::to_string((next() % 50) / 10.0) +
        R"(,"description":"A sturdy widget for everyday use \u2014 caf\u00e9 tested, <b>bold</b> & bright.\nSecond line.","tags":["tools","home","sale"],"discount":null,"reviews":[)";
    for (int r = 0; r < 2; ++r) {
      if (r) s += ",";
      // The remainder is 0 to 4, so stars run from 1 to 5.
      s += R"({"author":{"name":"Reviewer )" + std::to_string(next() % 1000) +
           R"(","verified":true},"stars":)" + std::to_string(next() % 5 + 1) +
           R"(,"body":"Works as described. Would buy again."})";
    }
    s += "]}";
    ++i;
  }
  s +=
      R"(]},"extensions":{"tracing":{"version":1,"startTime":"2026-12-21T16:00:00.000Z","duration":1234567,"execution":{"resolvers":[{"path":["products"],"parentType":"Query","fieldName":"products","returnType":"[Product]","startOffset":1000,"duration":500000}]}}}})";
  return s;
}

// Only 10 selects the small text; any other argument gives the large one. The first call builds
// both, and since the benchmarks call this before their loops, building is not timed.
const std::string& Answer(int kb) {
  static const std::string small = MakeAnswer(10 * 1024);
  static const std::string large = MakeAnswer(100 * 1024);
  return kb == 10 ? small : large;
}

void BM_RapidJSON(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  for (auto _ : state) {
    // The document and its output buffer are new on each iteration, so their allocation is timed,
    // whereas BM_Ours keeps one output string throughout.
    rapidjson::Document d;
    d.Parse(in.data(), in.size());
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    benchmark::DoNotOptimize(sb.GetString());
  }
  // Counts the input once per round trip, although the text is both read and written.
  state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_Ours(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  std::string out;
  for (auto _ : state) {
    auto v = json::Read(in);
    out.clear();
    // Write yields something that tests true on failure. The order matters: v->value is touched
    // only if the read succeeded.
    if (!v.ok() || json::Write(v->value, &out)) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}

// RapidJSON's SAX reader building our value type (an alternative reader).
struct Builder {
  // One open object or array. The flag tells which of the two containers below is in use; the
  // other stays empty.
  struct Frame {
    bool is_map;
    json::List list;
    std::vector<json::Member> members;
  };
  // The innermost open container is last.
  std::vector<Frame> stack;
  std::string key;
  json::Value root;
  void Put(json::Value v) {
    // With no container open, the value is the whole document.
    if (stack.empty()) {
      root = std::move(v);
    } else if (stack.back().is_map) {
      stack.back().members.push_back({std::move(key), std::move(v)});
    } else {
      stack.back().list.push_back(std::move(v));
    }
  }
  // RapidJSON stops parsing when a handler returns false, so the comma expression stores the value
  // and then yields true.
  bool Null() { return Put(json::Value()), true; }
  bool Bool(bool b) { return Put(json::Value(b)), true; }
  bool Int(int i) { return Put(json::Value(static_cast<double>(i))), true; }
  bool Uint(unsigned u) { return Put(json::Value(static_cast<double>(u))), true; }
  // Numbers are stored as double, which is exact for integers only up to 2^53: 9007199254740993
  // becomes 9007199254740992.
  bool Int64(int64_t i) { return Put(json::Value(static_cast<double>(i))), true; }
  bool Uint64(uint64_t u) { return Put(json::Value(static_cast<double>(u))), true; }
  bool Double(double d) { return Put(json::Value(d)), true; }
  // RapidJSON calls this only when asked to deliver numbers as text, a flag BM_RapidSAXIntoOurs
  // does not set.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  // Copies by length, so an escaped NUL inside the string does not cut it short.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return Put(json::Value(std::string(s, n))), true;
  }
  bool StartObject() { return stack.push_back({true, {}, {}}), true; }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return key.assign(s, n), true; }
  bool EndObject(rapidjson::SizeType) {
    json::Value v(json::Map::FromUnsorted(std::move(stack.back().members)));
    stack.pop_back();
    Put(std::move(v));
    return true;
  }
  bool StartArray() { return stack.push_back({false, {}, {}}), true; }
  bool EndArray(rapidjson::SizeType) {
    // Take the list out before the pop destroys its frame, and call Put only after the pop;
    // otherwise the array would be added to its own frame instead of the enclosing one.
    json::Value v(std::move(stack.back().list));
    stack.pop_back();
    Put(std::move(v));
    return true;
  }
};

void BM_RapidSAXIntoOurs(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  std::string out;
  for (auto _ : state) {
    // A new Builder each time, so no stack or root is left over from the previous parse.
    Builder b;
    rapidjson::Reader reader;
    // This stream takes no length and reads up to the terminating NUL, hence c_str().
    rapidjson::StringStream ss(in.c_str());
    if (reader.Parse(ss, b).IsError()) state.SkipWithError("parse failed");
    out.clear();
    if (json::Write(b.root, &out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_OursReadOnly(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  for (auto _ : state) {
    // The value is destroyed at the end of each iteration, so freeing it is part of the measured
    // time.
    auto v = json::Read(in);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_OursWriteOnly(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  // Parsed once, before the loop. The byte count below is still that of the JSON input, which
  // keeps the rate comparable with BM_Ours.
  auto v = json::Read(in);
  std::string out;
  for (auto _ : state) {
    out.clear();
    (void)json::Write(v->value, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_CborRoundTrip(benchmark::State& state) {
  const std::string& in = Answer(state.range(0));
  // The conversion from JSON is done once and not timed; the loop starts from CBOR bytes.
  std::string doc = *vorund::cbor::ToCBOR(json::Read(in)->value);
  std::string out;
  for (auto _ : state) {
    auto v = vorund::cbor::Decode(doc);
    out.clear();
    if (!v.ok() || vorund::cbor::Encode(v->value, &out)) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts CBOR bytes, not JSON bytes, so compare time per iteration with the other benchmarks,
  // not the byte rate.
  state.SetBytesProcessed(state.iterations() * doc.size());
}

}  // namespace

BENCHMARK(BM_RapidJSON)->Arg(10)->Arg(100);
BENCHMARK(BM_Ours)->Arg(10)->Arg(100);
BENCHMARK(BM_RapidSAXIntoOurs)->Arg(10)->Arg(100);
BENCHMARK(BM_OursReadOnly)->Arg(10)->Arg(100);
BENCHMARK(BM_OursWriteOnly)->Arg(10)->Arg(100);
BENCHMARK(BM_CborRoundTrip)->Arg(10)->Arg(100);

BENCHMARK_MAIN();
