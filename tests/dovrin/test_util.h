// Helpers of dovrin's unit tests: files in a fresh temporary directory (from the helpers of
// all test folders), and the console streams of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "dovrin.h"
#include "support/test_support.h"

namespace dovrin_test {

using test_support::ends_with;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

inline std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  write_file(path, text);
  return path;
}

// The text of a file of tests/dovrin/fixtures.
inline std::string fixture(const char* name) { return read_file(std::string(FIXTURE_DIR) + "/" + name); }

struct streams {
  std::string out, err;
  int status = 0;
};

// Runs `f` with standard output and standard error captured.
inline streams capture(const std::function<int()>& f) {
  streams s;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.status = f();
  std::fflush(stdout);
  std::fflush(stderr);
  s.err = testing::internal::GetCapturedStderr();
  s.out = testing::internal::GetCapturedStdout();
  return s;
}

// A run's state after both readers and the solver set-up, as main leaves it before the
// builders; the readers' console output is dropped.
struct network {
  dovrin::state_ptr st = dovrin::new_state();
  dovrin::options opt;
  std::string dir;
};

inline std::unique_ptr<network> read_network(const std::string& topology, const std::string& messages,
                                             bool log = false) {
  auto net = std::make_unique<network>();
  net->dir = temp_dir();
  std::string t = write_file(net->dir, "net.topology", topology);
  std::string m = write_file(net->dir, "net.messages", messages);
  std::snprintf(net->opt.log_file, sizeof net->opt.log_file, "%s/net.messages.log", net->dir.c_str());
  net->opt.l_given = log;
  auto s = capture([&] {
    if (dovrin::parse_topology_file(*net->st, t.c_str())) return 1;
    if (dovrin::parse_message_file(*net->st, m.c_str(), frame::tenth_field::optional)) return 1;
    return dovrin::check_topology_links(*net->st);
  });
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(dovrin::setup_solver(*net->st, net->opt), 0);
  return net;
}

// The builders in main's order; `bound` < 0 means no -s, `path_bound` < 0 no -e.
inline streams build_constraints(network& net, int bound = -1, int path_bound = -1, bool delays = false) {
  dovrin::state& st = *net.st;
  return capture([&] {
    dovrin::load_config_rc_alt(st);
    dovrin::mk_burst_link(st);
    dovrin::mk_burst_egr_ing(st);
    dovrin::mk_max_select(st);
    dovrin::mk_memory_bound(st, bound >= 0 ? 1 : 0, bound >= 0 ? bound : 10000);
    if (path_bound >= 0) dovrin::mk_latency_bound(st, path_bound);
    if (delays) dovrin::mk_latency_calc(st);
    return 0;
  });
}

// Checks and returns the result; on success the model is in st.model.
inline int check(network& net) {
  int r = smt::check(net.st->ctx);
  net.st->model = r == 1 ? smt::get_model(net.st->ctx) : nullptr;
  return r;
}

inline long value(const network& net, smt::decl d) {
  long v = -999999;
  EXPECT_EQ(smt::get_int_value(net.st->model, d, &v), 1);
  return v;
}

}  // namespace dovrin_test
