#include "frontend/services.h"

#include <gtest/gtest.h>

namespace vorund::frontend {
namespace {}  // namespace
}  // namespace vorund::frontend
