// The constraint families on small networks, with the solved values read back from the model.
#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"

using namespace dovrin;
using namespace dovrin_test;

namespace {

// Link 1 has no predecessor and is no first link; first link 2 has predecessors, link 1
// listed twice; link 3 is its own predecessor; links 5 and 6 pass equal bursts to link 4.
const char* edge_topology =
    "topology: 6;3\n"
    "next_link 1;0;1 predecessors successors 2\n"
    "next_link 2;3;0 predecessors 1 1 3 successors\n"
    "next_link 3;1;1 predecessors 3 successors 2\n"
    "next_link 4;2;0 predecessors 5 6 successors\n"
    "next_link 5;0;1 predecessors successors 4\n"
    "next_link 6;0;1 predecessors successors 4\n"
    "first_list: 2 5 6 last_list: 4 4 4\n";
// Frame 3 has length 0; frame 4 uses link 2 but none of its predecessors.
const char* edge_messages =
    "6;1000;6;1;4;100;0;0;0;1\n"
    "1;10;1;0;0 paths: 1;2;0 splits:\n"
    "2;7;1;0;0 paths: 3;2;0 splits:\n"
    "3;0;1;0;0 paths: 1;2;0 splits:\n"
    "4;4;1;0;0 paths: 2;0;0 splits:\n"
    "5;8;1;0;0 paths: 5;4;0 splits:\n"
    "6;8;1;0;0 paths: 6;4;0 splits:\n";

// The names of the log's "(declare-fun NAME () Int)" lines, in log order. Plain string search:
// std::regex trips the compiler's uninitialized-use warning in the sanitizer build.
std::vector<std::string> declared_names(const std::string& log) {
  // Each name runs from just past a "(declare-fun " to the next " () Int)". The following search
  // starts at the name, and a head with no tail after it ends the scan.
  const std::string head = "(declare-fun ", tail = " () Int)";
  std::vector<std::string> names;
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at)) {
    at += head.size();
    size_t end = log.find(tail, at);
    if (end == std::string::npos) break;
    names.push_back(log.substr(at, end - at));
  }
  return names;
}

}  // namespace

TEST(Constraints, DataLoadsBurstsAndBacklogsOfTheFixtureNetwork) {
  auto net = read_network(fixture("net.topology"), fixture("net.messages"));
  build_constraints(*net);
  // check gives 1 when the constraints can be met; BacklogBound shows -1 when they cannot.
  ASSERT_EQ(check(*net), 1);
  const state& st = *net->st;
  // Frame i on link k: its length on the links of its rows, 0 elsewhere.
  const long loads[5][7] = {{},
                            {0, 10, 0, 10, 10, 0, 0},
                            {0, 0, 20, 20, 0, 0, 20},
                            {0, 0, 0, 0, 30, 30, 30},
                            {0, 5, 0, 5, 0, 0, 5}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(value(*net, st.y_alternative_decl[i]), 1) << i;
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(value(*net, st.y_frame_decl[i][k]), loads[i][k]) << i << " " << k;
  }
  // A link's burst is the sum of the lengths of the frames on it: link 3 carries frames 1, 2 and
  // 4, giving 10 + 20 + 5 = 35. For links 3, 4 and 6 the backlog is burst minus max_burst: 35 -
  // 20, 40 - 30 and 55 - 30.
  const long burst[] = {0, 15, 20, 35, 40, 30, 55};
  const long max_burst[] = {0, 0, 0, 20, 30, 0, 30};
  const long queue[] = {0, 0, 0, 15, 10, 0, 25};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(value(*net, st.y_burst_link_decl[k]), burst[k]) << k;
    EXPECT_EQ(value(*net, st.y_max_burst_decl[k]), max_burst[k]) << k;
    EXPECT_EQ(value(*net, st.y_queue_out_link_decl[k]), queue[k]) << k;
  }
  // Indexed egress then ingress, each value sums the frames found on both links: frames 1 and 4
  // share links 1 and 3, giving 10 + 5 = 15. Link 3's max_burst of 20 is the larger of 15 and 20,
  // and link 4's 30 is the larger of 10 and 30.
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[3][1]), 15);
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[3][2]), 20);
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[4][3]), 10);
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[4][5]), 30);
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[6][3]), 25);
  EXPECT_EQ(value(*net, st.y_burst_egr_ing_decl[6][5]), 30);
}

TEST(Constraints, EdgeCasesOfBurstsAndBacklogs) {
  auto net = read_network(edge_topology, edge_messages, true);
  build_constraints(*net);
  ASSERT_EQ(check(*net), 1);
  const state& st = *net->st;
  // Link 2 carries frames 1 to 4, giving 10 + 7 + 0 + 4 = 21. Frame 4 adds nothing to the pair 2,
  // 1 because it is off link 1. Link 4 receives two bursts of 8, so its burst is 16, its maximum 8
  // and its backlog 8.
  struct row {
    const char* what;
    smt::decl d;
    long expected;
  } rows[] = {
      {"burst of link 2: every frame on it", st.y_burst_link_decl[2], 21},
      {"a frame of length 0 puts nothing on its links", st.y_frame_decl[3][1], 0},
      {"length-0 frame and a frame off the ingress add nothing", st.y_burst_egr_ing_decl[2][1], 10},
      {"second predecessor of link 2", st.y_burst_egr_ing_decl[2][3], 7},
      {"first link with predecessors: maximum over them", st.y_max_burst_decl[2], 10},
      {"first link: backlog 0", st.y_queue_out_link_decl[2], 0},
      {"no predecessors: maximum 0", st.y_max_burst_decl[1], 0},
      {"no predecessors, no first link: backlog = burst", st.y_queue_out_link_decl[1], 10},
      {"own predecessor: frames on the link", st.y_burst_egr_ing_decl[3][3], 7},
      {"own predecessor: backlog 0", st.y_queue_out_link_decl[3], 0},
      {"equal largest bursts", st.y_max_burst_decl[4], 8},
      {"equal largest bursts: backlog", st.y_queue_out_link_decl[4], 8},
  };
  for (auto& r : rows) EXPECT_EQ(value(*net, r.d), r.expected) << r.what;

  // The predecessor listed twice has its equation asserted twice.
  std::string log = read_file(net->opt.log_file);
  // Each frame gives an ite that adds its length only when its data load is positive on both
  // links.
  const std::string eq =
      "(assert (= burst_egr_ing_2_1 (+ (ite (and (> dataload_1_1 0) (> dataload_1_2 0)) 10 0) "
      "(ite (and (> dataload_2_1 0) (> dataload_2_2 0)) 7 0) (ite (and (> dataload_3_1 0) (> dataload_3_2 "
      "0)) 0 0) "
      "(ite (and (> dataload_4_1 0) (> dataload_4_2 0)) 4 0) 0 0)))\n";
  size_t at = log.find(eq);
  ASSERT_NE(at, std::string::npos) << log;
  // The text right after the first copy must be the same equation again, once for each listing of
  // link 1.
  EXPECT_EQ(log.substr(at + eq.size(), eq.size()), eq);
}

TEST(Constraints, BacklogBound) {
  struct row {
    const char* topology;
    const char* messages;
    int bound;
    int result;
  } rows[] = {
      {nullptr, nullptr, 25, 1},  // the fixture's largest backlog is 25, on link 6
      {nullptr, nullptr, 24, -1},
      {nullptr, nullptr, 0, -1},
      {edge_topology, edge_messages, 0, -1},  // link 1 carries 10 without a predecessor
      {edge_topology, edge_messages, 10, 1},
  };
  const std::string topology = fixture("net.topology"), messages = fixture("net.messages");
  for (auto& r : rows) {
    auto net = read_network(r.topology ? r.topology : topology, r.messages ? r.messages : messages);
    build_constraints(*net, r.bound);
    EXPECT_EQ(check(*net), r.result) << r.bound;
  }
}

TEST(Constraints, DeclarationOrderOfTwoLinksAndOneFrame) {
  auto net = read_network(
      "topology: 2;1 next_link 1;0;1 predecessors successors 2 next_link 2;1;0 predecessors 1 successors "
      "first_list: 1 last_list: 2",
      "1;1000;2;1;4;100;0;0;0\n1;64;1;0;0 paths: 1 splits:\n", true);
  auto s = capture([&] {
    load_config_rc_alt(*net->st);
    return 0;
  });
  EXPECT_EQ(s.err, "max_links: 2\n");
  std::string log = read_file(net->opt.log_file);
  // After load_config_rc_alt alone, the log holds every declaration. Per link come burst_link and
  // the frame's dataload; then alternative_1 and all four egress-ingress pairs; then per link
  // max_burst and queue_out_link; memory comes last.
  std::vector<std::string> expected = {"burst_link_1",      "dataload_1_1",
                                       "burst_link_2",      "dataload_1_2",
                                       "alternative_1",     "burst_egr_ing_1_1",
                                       "burst_egr_ing_1_2", "burst_egr_ing_2_1",
                                       "burst_egr_ing_2_2", "max_burst_1",
                                       "queue_out_link_1",  "max_burst_2",
                                       "queue_out_link_2",  "memory"};
  EXPECT_EQ(declared_names(log), expected);
  const std::string data_load =
      "(assert (and (and (= dataload_1_1 64) (= dataload_1_2 0)) (= alternative_1 1)))\n";
  size_t at = log.find(data_load);
  ASSERT_NE(at, std::string::npos) << log;
  // The data-load assertion falls after the last pair is declared and before max_burst_1.
  EXPECT_LT(log.find("burst_egr_ing_2_2"), at);
  EXPECT_GT(log.find("max_burst_1"), at);
}

TEST(Constraints, TraceOfTheIngressToEgressBursts) {
  // Only frame 1 uses link 2, whose only predecessor is link 1.
  auto net = read_network(
      "topology: 2;1 next_link 1;0;1 predecessors successors 2 next_link 2;1;0 predecessors 1 successors "
      "first_list: 1 last_list: 2",
      "2;1000;2;1;4;100;0;0;0\n1;64;1;0;0 paths: 2 splits:\n2;128;1;0;0 paths: 1 splits:\n");
  // Frame 1 runs only on link 2 and frame 2 only on link 1, so no frame is on both and the pair 2,
  // 1 solves to 0. The trace goes to standard error only.
  auto s = capture([&] {
    load_config_rc_alt(*net->st);
    mk_burst_link(*net->st);
    return 0;
  });
  EXPECT_EQ(s.err,
            "max_links: 2\n\n"
            "\n\n");
  EXPECT_EQ(s.out, "");
  s = capture([&] {
    mk_burst_egr_ing(*net->st);
    return 0;
  });
  EXPECT_EQ(s.err,
            "egress_link: 1 \n"
            "egress_link: 2 \n"
            "egress_link: 2, ingress_link: 1 \n"
            "egress_link: 2, ingress_link: 1 , i:1 \n"
            "egress_link: 2, ingress_link: 1 , i:1 , if: TRUE \n"
            "1 \n2 \n3 \n4\n"
            "egress_link: 2, ingress_link: 1 , i:2 \n"
            "\n");
  ASSERT_EQ(check(*net), 1);
  EXPECT_EQ(value(*net, net->st->y_burst_egr_ing_decl[2][1]), 0);  // frame 1 is not on link 1
}

TEST(Constraints, OneNewlinePerAssertion) {
  for (bool bounded : {false, true}) {
    auto net = read_network(edge_topology, edge_messages);
    state& st = *net->st;
    auto s = capture([&] {
      load_config_rc_alt(st);
      return 0;
    });
    // Standard error gets one newline per assertion: six from each step on this six-frame,
    // six-link network. With the bound on, mk_memory_bound writes twelve. The output of
    // mk_burst_egr_ing is captured only to keep it out of the counts.
    EXPECT_EQ(s.err, "max_links: 6" + std::string(6, '\n'));  // one per frame
    s = capture([&] {
      mk_burst_link(st);
      return 0;
    });
    EXPECT_EQ(s.err, std::string(6, '\n'));
    capture([&] {
      mk_burst_egr_ing(st);
      return 0;
    });
    s = capture([&] {
      mk_max_select(st);
      return 0;
    });
    EXPECT_EQ(s.err, std::string(6, '\n'));
    s = capture([&] {
      mk_memory_bound(st, bounded ? 1 : 0, 50);
      return 0;
    });
    EXPECT_EQ(s.err, std::string(bounded ? 12 : 6, '\n'));
    EXPECT_EQ(s.out, "");
  }
}

// Runs without frames or without links leave sums, conjunctions and disjunctions without
// members; they are satisfiable, not a failure.
TEST(Constraints, EmptyNetworks) {
  struct row {
    const char* topology;
    const char* messages;
  } rows[] = {
      {"topology: 0;0 first_list: last_list:", "0;1000;0;1;4;100;0;0;0\n"},
      {"topology: 0;0 first_list: last_list:",
       "2;1000;0;1;4;100;0;0;0\n1;5;0;0 paths: splits: 2;6;0;0 paths: splits:"},
      {"topology: 2;1 next_link 1;0;1 predecessors successors 2 next_link 2;1;0 predecessors 1 successors "
       "first_list: 1 last_list: 2",
       "0;1000;2;1;4;100;0;0;0\n"},
  };
  for (auto& r : rows) {
    auto net = read_network(r.topology, r.messages);
    auto s = build_constraints(*net, 0, 100, true);
    ASSERT_EQ(check(*net), 1) << r.messages;
    // The loops run to the network's own counts, so with zero links or frames they check nothing.
    for (int k = 1; k <= net->st->max_links; ++k) EXPECT_EQ(value(*net, net->st->y_burst_link_decl[k]), 0);
    for (int i = 1; i <= net->st->max_number_frames; ++i)
      EXPECT_EQ(value(*net, net->st->y_alternative_decl[i]), 1);
  }
}

// The message file's link count replaces the topology's for every later step.
TEST(Constraints, MessageFileLinkCountWins) {
  std::string topology = "topology: 8;1\n";
  for (int j = 1; j <= 8; ++j)
    topology += "next_link " + std::to_string(j) + ";0;0 predecessors successors\n";
  topology += "first_list: 1 last_list: 2\n";
  // The topology has eight links and the message line six, so max_links becomes 6 and burst_link_7
  // is never declared. The total is 6 burst_link + 6 dataload + 1 alternative + 36 egress-ingress
  // pairs + 12 max_burst and queue_out_link + 1 memory = 62.
  auto net = read_network(topology, "1;1000;6;1;4;100;0;0;0\n1;64;1;0;0 paths: 1;2;0 splits:\n", true);
  EXPECT_EQ(net->st->max_links, 6);
  build_constraints(*net);
  ASSERT_EQ(check(*net), 1);
  std::vector<std::string> names = declared_names(read_file(net->opt.log_file));
  EXPECT_EQ(std::count(names.begin(), names.end(), "burst_link_6"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "burst_link_7"), 0);
  EXPECT_EQ(names.size(), 6u + 6u + 1u + 36u + 12u + 1u);
}
