// Shared by the solver layer's tests: the two kinds of context that every behaviour is
// checked on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "smt.h"
#include "smt_testing.h"

namespace smt_test {

enum class kind { normal, pass_through };

inline smt::context* make_context(kind k) {
  return k == kind::normal ? smt::mk_context() : smt::mk_context_pass_through();
}

inline const char* kind_label(kind k) { return k == kind::normal ? "normal" : "pass_through"; }

inline std::string kind_name(const ::testing::TestParamInfo<kind>& info) { return kind_label(info.param); }

inline auto kinds() { return ::testing::Values(kind::normal, kind::pass_through); }

}  // namespace smt_test
