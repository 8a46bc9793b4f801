#include "graphql/query.h"

#include <openssl/evp.h>

#include <list>
#include <unordered_map>
#include <utility>

#include "graphql/parse/fast_query.h"
#include "platform/ascii/ascii.h"

namespace vorund::graphql {

namespace {

using platform::json::Map;
using platform::json::Value;

// Two digits for each of the 32 bytes of a SHA-256 digest.
constexpr size_t kHashDigits = 64;

// Exactly 64 hexadecimal digits in either letter case.
bool IsHashText(std::string_view s) {
  if (s.size() != kHashDigits) return false;
  for (char c : s) {
    if (platform::ascii::HexValue(c) < 0) return false;
  }
  return true;
}

// The bytes that a text of hexadecimal digits (already checked) encodes.
std::string HexDecode(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // Each step joins two digits into one byte, the first as the high half: "aae5" gives the bytes
  // 0xAA and 0xE5. A last digit without a partner would be dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(platform::ascii::HexValue(hex[i]) << 4 |
                                    platform::ascii::HexValue(hex[i + 1])));
  }
  return out;
}

// An extension entry counts only when it is an object whose "version" is the number 1 as a
// floating-point value: a JSON number, or a CBOR float; a CBOR integer 1 does not count.
const Map* VersionOneObject(const Value& v) {
  const Map* m = v.GetMap();
  if (m == nullptr) return nullptr;
  const Value* version = m->Find("version");
  if (version == nullptr || !version->IsNumber() || version->AsNumber() != 1.0) {
    return nullptr;
  }
  return m;
}

// An entry that is not a version-one object stays in the map and is forwarded. A version-one entry
// is removed even when its hash is unusable, which leaves PersistedQueryHash empty as if none had
// been sent. The erase comes last because `pq` and `hash` point into the entry.
void ConsumePersistedQuery(Map& extensions, Query& q) {
  Value* entry = extensions.Find("persistedQuery");
  if (entry == nullptr) return;
  const Map* pq = VersionOneObject(*entry);
  if (pq == nullptr) return;
  const Value* hash = pq->Find("sha256Hash");
  if (hash != nullptr && hash->IsString() && IsHashText(hash->AsString())) {
    q.PersistedQueryHash = platform::ascii::ToLower(hash->AsString());
  }
  extensions.Erase("persistedQuery");
}

// Follows the same rule as ConsumePersistedQuery: only a version-one entry is taken out. A
// "noCache" that is missing or not a boolean leaves q.NoCache as it was.
void ConsumeCacheControl(Map& extensions, Query& q) {
  Value* entry = extensions.Find("cacheControl");
  if (entry == nullptr) return;
  const Map* cc = VersionOneObject(*entry);
  if (cc == nullptr) return;
  const Value* no_cache = cc->Find("noCache");
  if (no_cache != nullptr && no_cache->IsBool()) q.NoCache = no_cache->AsBool();
  extensions.Erase("cacheControl");
}

// Needs no version, so an entry of whatever kind is consumed. Elements that are not strings are
// passed over, and an entry that is not a list gives an empty set rather than nullptr.
void ConsumeIncludeInResponse(Map& extensions, Query& q) {
  Value* entry = extensions.Find("includeInResponse");
  if (entry == nullptr) return;
  auto names = std::make_shared<ExtensionSet>();
  if (const auto* list = entry->GetList()) {
    for (const Value& e : *list) {
      if (e.IsString()) names->insert(e.AsString());
    }
  }
  q.IncludeExtensions = std::move(names);
  extensions.Erase("includeInResponse");
}

}  // namespace

const Error& ErrNoQuery() {
  static const Error e = Error::New("not a query");
  return e;
}

const Error& ErrQueryHashMismatch() {
  static const Error e = Error::New("queryHash mismatch");
  return e;
}

std::string SHA256Digest(std::string_view data) {
  // OpenSSL looks an implicit digest up in its provider tables on every call; the fetched
  // implementation and one context per thread are kept instead (both thread-safe to reuse so).
  static EVP_MD* const kSHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  thread_local Context context;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const EVP_MD* digest = kSHA256 != nullptr ? kSHA256 : EVP_sha256();
  if (context.ctx == nullptr || EVP_DigestInit_ex2(context.ctx, digest, nullptr) != 1 ||
      EVP_DigestUpdate(context.ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.ctx, md, &len) != 1) {
    // Only an allocation failure inside OpenSSL gets here; an empty hash never matches a
    // persisted-query hash and never collides with a real one.
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string HexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // The unsigned type keeps both table indexes within 0 to 15 where char is signed; 0xAE gives
    // 10 and 14, hence "ae".
    auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Error Query::WriteTo(transport::Protocol protocol, transport::Writer& writer) const {
  return transport::Encoder(protocol, &writer, kQueryWriteMaxDepth).Encode(Serialized);
}

const std::string& Query::Signature() const {
  // The result is a reference, so the empty case needs a string that outlives the call.
  static const std::string empty;
  return Parsed ? Parsed->Signature : empty;
}

bool Query::ForwardsMutation() const {
  if (!Parsed) return false;
  if (!FromPersisted) return Parsed->Mutation;
  ParsedQueryResult loaded = NewParsedQuery(Serialized.Query, Serialized.OperationName);
  return loaded.ok() && loaded.parsed->Mutation;
}

ParsedQueryResult ParseQueryText(std::string_view text, std::string_view operation_name) {
  ParsedQueryResult out;
  parse::DocumentResult doc = parse::ParseQueryDocumentFast(text);
  if (!doc.ok()) {
    out.error = std::move(doc.error);
    return out;
  }
  ParsedQuery p;
  p.Signature = doc.document->ToQuerySignature(operation_name);
  p.NormalizedQuery = doc.document->ToQueryString(operation_name);
  p.RawQuery = std::string(text);
  for (const parse::Operation& op : doc.document->Operations) {
    if ((operation_name.empty() || op.Name == operation_name) && op.operationType == "mutation") {
      p.Mutation = true;
    }
  }
  out.parsed = std::make_shared<const ParsedQuery>(std::move(p));
  return out;
}

namespace {

// What a text parsed to, with the digest of the text: kept per thread, since clients send the
// same few operations again and again and parsing and printing them is most of a request's
// work. Keyed by the whole text and the operation name, so a hit gives exactly what parsing
// would; bounded by bytes, least recently used first out.
struct ParsedText {
  ParsedQueryResult result;
  std::string digest;  // SHA-256 of the text
};

class ParsedTextCache {
 public:
  // Texts longer than this are parsed every time and never kept.
  static constexpr size_t kMaxTextBytes = 64u << 10;
  // What one thread keeps at most.
  static constexpr size_t kMaxBytes = 4u << 20;

  const ParsedText& Get(std::string_view text, std::string_view operation_name) {
    if (text.size() > kMaxTextBytes) {
      scratch_ = Parse(text, operation_name);
      return scratch_;
    }
    key_.clear();
    key_ += std::to_string(operation_name.size());
    key_ += ':';
    key_ += operation_name;
    key_ += text;
    if (auto it = index_.find(key_); it != index_.end()) {
      entries_.splice(entries_.begin(), entries_, it->second);  // most recently used first
      return it->second->value;
    }
    Entry entry{key_, Parse(text, operation_name), 0};
    entry.bytes = Size(entry);
    bytes_ += entry.bytes;
    entries_.push_front(std::move(entry));
    index_.emplace(entries_.front().key, entries_.begin());
    while (bytes_ > kMaxBytes && entries_.size() > 1) {
      bytes_ -= entries_.back().bytes;
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    return entries_.front().value;
  }
  size_t size() const { return entries_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string key;
    ParsedText value;
    size_t bytes;
  };
  static ParsedText Parse(std::string_view text, std::string_view operation_name) {
    ParsedText p;
    p.result = ParseQueryText(text, operation_name);
    p.digest = SHA256Digest(text);
    return p;
  }
  static size_t Size(const Entry& e) {
    size_t n = 256 + 2 * e.key.size() + e.value.digest.size();  // the key twice: list and index
    if (e.value.result.parsed) {
      const ParsedQuery& q = *e.value.result.parsed;
      n += q.Signature.size() + q.NormalizedQuery.size() + q.RawQuery.size();
    } else if (e.value.result.error) {
      for (const auto& err : e.value.result.error->Errors) n += 128 + err.Message.size();
    }
    return n;
  }

  std::list<Entry> entries_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
  std::string key_;
  ParsedText scratch_;
};

ParsedTextCache& ThreadCache() {
  thread_local ParsedTextCache cache;
  return cache;
}

}  // namespace

ParsedQueryResult NewParsedQuery(std::string_view text, std::string_view operation_name) {
  return ThreadCache().Get(text, operation_name).result;
}

size_t ParsedQueryCacheBytesForTesting() { return ThreadCache().bytes(); }
size_t ParsedQueryCacheEntriesForTesting() { return ThreadCache().size(); }

QueryResult QueryFromSerializedQuery(SerializedQuery serialized) {
  QueryResult out;
  auto q = std::make_shared<Query>();
  q->Serialized = std::move(serialized);
  q->StartTime = std::chrono::system_clock::now();

  Map& extensions = q->Serialized.Extensions;
  ConsumePersistedQuery(extensions, *q);
  ConsumeCacheControl(extensions, *q);
  ConsumeIncludeInResponse(extensions, *q);

  if (!q->Serialized.Query.empty()) {
    const ParsedText& parsed = ThreadCache().Get(q->Serialized.Query, q->Serialized.OperationName);
    if (!parsed.result.ok()) {
      out.parse_error = parsed.result.error;
      out.error = out.parse_error->AsError();
      out.query = std::move(q);
      return out;
    }
    q->Parsed = parsed.result.parsed;
    q->QueryHash = parsed.digest;
    q->Serialized.Query = q->Parsed->NormalizedQuery;
    if (!q->PersistedQueryHash.empty() && HexLower(q->QueryHash) != q->PersistedQueryHash) {
      out.error = ErrQueryHashMismatch();
      return out;
    }
  } else if (q->PersistedQueryHash.empty()) {
    out.error = ErrNoQuery();
    return out;
  } else {
    q->QueryHash = HexDecode(q->PersistedQueryHash);
  }
  out.query = std::move(q);
  return out;
}

}  // namespace vorund::graphql
