#pragma once

// Types that queries and answers share.

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace vorund::graphql {

// Wall-clock time points (of queries and answers alike).
using Time = std::chrono::system_clock::time_point;

// A set of response extension names (a query's include or strip set).
using ExtensionSet = std::set<std::string, std::less<>>;

}  // namespace vorund::graphql
