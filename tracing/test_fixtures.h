#pragma once

// Batches and answers for the reporting tests, built the way the pipeline builds them: queries
// from their wire form, answers decoded from origin bodies.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "graphql/query.h"
#include "graphql/query_batch.h"
#include "graphql/response.h"
#include "graphql/response_batch.h"
#include "platform/json/reader.h"
#include "tracing/mutation.h"

namespace vorund::tracing::testing {

using namespace std::chrono_literals;

inline graphql::Time T0() { return graphql::Time(std::chrono::seconds(1700000000)); }

// A parsed query started at `start`.
inline std::shared_ptr<graphql::Query> NewQuery(const std::string& text, graphql::Time start = T0(),
                                                const std::string& variables = "") {
  graphql::SerializedQuery s;
  s.Query = text;
  if (!variables.empty()) {
    Result<platform::json::Value> v = platform::json::Parse(variables);
    EXPECT_TRUE(v.ok() && v->IsMap()) << variables;
    if (v.ok() && v->IsMap()) s.Variables = v->AsMap();
  }
  graphql::QueryResult r = graphql::QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << text;
  r.query->StartTime = start;
  return r.query;
}

// An answer decoded from an origin's JSON body, ended at `end`.
inline std::shared_ptr<graphql::Response> NewAnswer(const std::string& body, graphql::Time end) {
  std::shared_ptr<graphql::Response> r = graphql::ResponseFromBytes(body, "application/json");
  r->EndTime = end;
  return r;
}

struct BatchOptions {
  int status = 200;
  std::string status_text = "200 OK";
  platform::Header request_header{};
  platform::Header response_header{};
  RequestFacts request{"POST", "127.0.0.1:8080", "/graphql", "HTTP/1.1", false, true};
};

inline MutationPtr NewMutation(std::vector<std::shared_ptr<graphql::Query>> queries,
                               std::vector<std::shared_ptr<graphql::Response>> answers,
                               BatchOptions o = {}) {
  auto batch = std::make_shared<graphql::QueryBatch>();
  batch->Queries = std::move(queries);
  batch->Batched = batch->Queries.size() > 1;
  batch->Header = std::make_shared<const platform::Header>(o.request_header);
  auto answer = std::make_shared<graphql::ResponseBatch>();
  answer->Responses = std::move(answers);
  answer->Code = o.status;
  answer->Status = o.status_text;
  answer->Header = std::make_shared<const platform::Header>(o.response_header);
  std::shared_ptr<Mutation> m = MutationOf(std::move(batch), std::move(answer));
  m->request = o.request;
  return m;
}

// The mutation again with its facts taken anew, for a test that changed its batch or answer
// after making it.
inline MutationPtr Retaken(const MutationPtr& m) {
  std::shared_ptr<Mutation> n = MutationOf(m->batch, m->answer);
  n->request = m->request;
  return n;
}

// One query with its one answer.
inline MutationPtr One(const std::string& query, graphql::Time start, const std::string& body,
                       graphql::Time end, BatchOptions o = {}) {
  return NewMutation({NewQuery(query, start)}, {NewAnswer(body, end)}, std::move(o));
}

}  // namespace vorund::tracing::testing
