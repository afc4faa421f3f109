// The route search and the path constraints.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

using namespace dovrin;
using namespace dovrin_test;

namespace {

// Successor lists and last links straight into the tables, in place of the previous ones; the
// distances are cleared, so the search is the plain one. (One state serves many topologies: a
// fresh one per topology is slow under the sanitizers.)
void set_successors(state& st, const std::map<int, std::vector<int>>& successors,
                    const std::vector<int>& last) {
  for (int j = 0; j <= link_limit; ++j) {
    st.post_index[j] = 1;
    st.last[j] = 0;
    for (int k = 0; k <= link_limit; ++k) st.route_distance[j][k] = 0;
  }
  for (auto& [link, list] : successors) {
    for (size_t k = 0; k < list.size(); ++k) st.link_post[link][k + 1] = list[k];
    st.post_index[link] = static_cast<int>(list.size()) + 1;
  }
  for (int l : last) st.last[l] = 1;
}

std::map<int, std::vector<int>> chain(int links) {
  std::map<int, std::vector<int>> m;
  for (int j = 1; j < links; ++j) m[j] = {j + 1};
  return m;
}

// A topology text of `links` links, all lists empty but the given successors (and the
// matching predecessors).
// Both lists share one count: the shorter one repeats its last link.
std::string topology_text(int links, const std::map<int, std::vector<int>>& successors,
                          std::vector<int> first, std::vector<int> last) {
  while (first.size() < last.size()) first.push_back(first.back());
  while (last.size() < first.size()) last.push_back(last.back());
  std::map<int, std::vector<int>> pre;
  for (auto& [l, list] : successors)
    for (int x : list) pre[x].push_back(l);
  std::string t = "topology: " + std::to_string(links) + ";" + std::to_string(first.size()) + "\n";
  for (int j = 1; j <= links; ++j) {
    auto p = pre.count(j) ? pre.at(j) : std::vector<int>{};
    auto s = successors.count(j) ? successors.at(j) : std::vector<int>{};
    t += "next_link " + std::to_string(j) + ";" + std::to_string(p.size()) + ";" + std::to_string(s.size()) +
         " predecessors ";
    for (int x : p) t += std::to_string(x) + " ";
    t += "successors ";
    for (int x : s) t += std::to_string(x) + " ";
    t += "\n";
  }
  t += "first_list: ";
  for (int x : first) t += std::to_string(x) + " ";
  t += "last_list: ";
  for (int x : last) t += std::to_string(x) + " ";
  return t + "\n";
}

std::string no_frames(int links) { return "0;1000;" + std::to_string(links) + ";1;4;100;0;0;0\n"; }

// The route of a search and whether it was found: slots 0..10, then `found`.
std::vector<int> route_of(state& st, int s, int d) {
  find_route(st, s, d);
  std::vector<int> r(st.local_path, st.local_path + route_links + 1);
  r.push_back(st.found);
  return r;
}

}  // namespace

// Each topology searched plainly (distances never computed) and with the distance bound: both
// give the expected route.
TEST(Paths, RouteSearch) {
  struct row {
    const char* what;
    std::map<int, std::vector<int>> successors;
    std::vector<int> last;
    int s, d;
    std::vector<int> route;  // empty: not found
  } rows[] = {
      {"target as first successor", {{1, {2, 3}}, {3, {2}}}, {2}, 1, 2, {1, 2}},
      {"earlier successor explored first", {{1, {3, 2}}, {3, {2}}}, {2}, 1, 2, {1, 3, 2}},
      {"depth first, not shortest", {{1, {3}}, {3, {4, 2}}, {4, {2}}}, {2}, 1, 2, {1, 3, 4, 2}},
      {"no route through another last link", {{1, {4}}, {4, {2}}}, {2, 4}, 1, 2, {}},
      {"other last link skipped, later route taken",
       {{1, {4, 3}}, {4, {2}}, {3, {2}}},
       {2, 4},
       1,
       2,
       {1, 3, 2}},
      {"dead end removed", {{1, {3, 4}}, {4, {2}}}, {2}, 1, 2, {1, 4, 2}},
      {"dead end deeper than the route", {{1, {3, 2}}, {3, {5}}}, {2}, 1, 2, {1, 2}},
      {"cycle without a route ends", {{1, {3}}, {3, {5}}, {5, {3}}}, {2}, 1, 2, {}},
      {"cycle back to the first link ends", {{1, {3}}, {3, {1}}}, {2}, 1, 2, {}},
      {"route past a cycle", {{1, {3}}, {3, {5}}, {5, {3, 2}}}, {2}, 1, 2, {1, 3, 5, 2}},
      {"self-loop on the way", {{1, {3}}, {3, {3, 2}}}, {2}, 1, 2, {1, 3, 2}},
      {"self-loop without a way out", {{1, {3}}, {3, {3}}}, {2}, 1, 2, {}},
      {"first link without successors", {}, {2}, 1, 2, {}},
      {"ten-link route", chain(10), {10}, 1, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"eleven links are too long", chain(11), {11}, 1, 11, {}},
      {"too long through the first successor, taken through the second",
       [] {
         auto m = chain(11);  // 1 -> 2 -> ... -> 11 needs 11 slots
         m[1].push_back(12);
         m[12] = {11};
         return m;
       }(),
       {11},
       1,
       11,
       {1, 12, 11}},
      {"ten links past a shortcut through a link already on the route",
       [] {
         auto m = chain(10);
         m[4].insert(m[4].begin(), 2);
         return m;
       }(),
       {10},
       1,
       10,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a link both first and last reaches itself", {{1, {1}}}, {1}, 1, 1, {1, 1}},
      {"a first link that is the target, reached again over a cycle",
       {{1, {3}}, {3, {1}}},
       {1},
       1,
       1,
       {1, 3, 1}},
      {"no way on past a last link", {{1, {4}}, {4, {2}}, {2, {5}}}, {4, 5}, 1, 5, {}},
  };
  state_ptr st = new_state();
  for (auto& r : rows) {
    std::vector<int> expected(route_links + 2, 0);
    for (size_t k = 0; k < r.route.size(); ++k) expected[k + 1] = r.route[k];
    expected.back() = r.route.empty() ? 0 : 1;
    set_successors(*st, r.successors, r.last);
    EXPECT_EQ(route_of(*st, r.s, r.d), expected) << r.what << ", plain";
    compute_route_distances(*st);
    EXPECT_EQ(route_of(*st, r.s, r.d), expected) << r.what << ", bounded";
  }
}

// Random small topologies, cycles, self-loops and last links on the way included: for every
// pair of links the bounded search finds what the plain one finds. Most links lead on to the
// next one, so that many routes come close to the 10-slot limit or just beyond it.
TEST(Paths, BoundedSearchFindsThePlainRoute) {
  std::mt19937 random(12);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const int links = 13;
  state_ptr plain = new_state(), bounded = new_state();
  for (int topology = 0; topology < 300; ++topology) {
    std::map<int, std::vector<int>> successors;
    for (int c = 1; c <= links; ++c) {
      for (int n = draw(0, 2); n > 0; --n) successors[c].push_back(draw(1, links));
      if (c < links && draw(0, 4) > 0) successors[c].insert(successors[c].begin(), c + 1);
    }
    std::vector<int> last;
    for (int c = 1; c <= links; ++c)
      if (draw(0, 5) == 0) last.push_back(c);
    set_successors(*plain, successors, last);
    set_successors(*bounded, successors, last);
    compute_route_distances(*bounded);
    for (int s = 1; s <= links; ++s)
      for (int d = 1; d <= links; ++d)
        ASSERT_EQ(route_of(*bounded, s, d), route_of(*plain, s, d))
            << "topology " << topology << ", " << s << " to " << d;
  }
}

TEST(Paths, FirstLastPairs) {
  state_ptr st = new_state();
  for (int l : {1, 2, 5}) st->first[l] = 1;
  for (int l : {4, 6, 5}) st->last[l] = 1;
  EXPECT_TRUE(is_pair(*st, 1, 4));
  EXPECT_TRUE(is_pair(*st, 5, 6));
  EXPECT_TRUE(is_pair(*st, 5, 5));
  EXPECT_FALSE(is_pair(*st, 5, 4));  // d = s - 1 is never paired
  EXPECT_FALSE(is_pair(*st, 4, 6));
  EXPECT_FALSE(is_pair(*st, 1, 2));
}

TEST(Paths, PrintedAtomsAndPathDelaysOfTheFixtureNetwork) {
  auto net = read_network(fixture("net.topology"), fixture("net.messages"));
  auto s = build_constraints(*net, -1, 100, true);
  EXPECT_EQ(s.out,
            "(<= (+ queue_out_link_3 queue_out_link_4 0 0 0 0 0 0 0 0 0) 100)\n"
            "(<= (+ queue_out_link_3 queue_out_link_6 0 0 0 0 0 0 0 0 0) 100)\n"
            "(<= (+ queue_out_link_3 queue_out_link_4 0 0 0 0 0 0 0 0 0) 100)\n"
            "(<= (+ queue_out_link_3 queue_out_link_6 0 0 0 0 0 0 0 0 0) 100)\n"
            "(<= (+ queue_out_link_6 0 0 0 0 0 0 0 0 0 0) 100)\n"
            "(= (+ queue_out_link_3 queue_out_link_4 0 0 0 0 0 0 0 0 0) path_delay_1_4)\n"
            "(= (+ queue_out_link_3 queue_out_link_6 0 0 0 0 0 0 0 0 0) path_delay_1_6)\n"
            "(= (+ queue_out_link_3 queue_out_link_4 0 0 0 0 0 0 0 0 0) path_delay_2_4)\n"
            "(= (+ queue_out_link_3 queue_out_link_6 0 0 0 0 0 0 0 0 0) path_delay_2_6)\n"
            "(= (+ queue_out_link_6 0 0 0 0 0 0 0 0 0 0) path_delay_5_6)\n"
            "(= alternative_1 1)\n(= alternative_2 1)\n(= alternative_3 1)\n(= alternative_4 1)\n");
  ASSERT_EQ(check(*net), 1);
  const state& st = *net->st;
  EXPECT_EQ(value(*net, st.y_path_delay_decl[1][4]), 25);
  EXPECT_EQ(value(*net, st.y_path_delay_decl[1][6]), 40);
  EXPECT_EQ(value(*net, st.y_path_delay_decl[2][4]), 25);
  EXPECT_EQ(value(*net, st.y_path_delay_decl[2][6]), 40);
  EXPECT_EQ(value(*net, st.y_path_delay_decl[5][6]), 25);
  EXPECT_EQ(st.y_path_delay_decl[5][4], 0);  // the skipped pair has no variable
}

TEST(Paths, PathBound) {
  // The fixture's largest path queue sum is 40.
  for (auto [bound, result] : {std::pair{40, 1}, {39, -1}, {0, -1}}) {
    auto net = read_network(fixture("net.topology"), fixture("net.messages"));
    build_constraints(*net, -1, bound);
    EXPECT_EQ(check(*net), result) << bound;
  }
}

TEST(Paths, TenLinkRouteAndPairWithoutRoute) {
  // 1 -> ... -> 10 gives 9 queue terms; 1 -> 12 has no route (11 is a last link).
  auto succ = chain(10);
  succ[1].push_back(11);
  succ[11] = {12};
  auto net = read_network(topology_text(12, succ, {1}, {10, 11, 12}), no_frames(12));
  auto s = build_constraints(*net, -1, 0, true);
  EXPECT_EQ(s.out,
            "(<= (+ queue_out_link_2 queue_out_link_3 queue_out_link_4 queue_out_link_5 queue_out_link_6 "
            "queue_out_link_7 queue_out_link_8 queue_out_link_9 queue_out_link_10 0 0) 0)\n"
            "(<= (+ queue_out_link_11 0 0 0 0 0 0 0 0 0 0) 0)\n"
            "(<= (+ 0 0 0 0 0 0 0 0 0 0 0) 0)\n"
            "(= (+ queue_out_link_2 queue_out_link_3 queue_out_link_4 queue_out_link_5 queue_out_link_6 "
            "queue_out_link_7 queue_out_link_8 queue_out_link_9 queue_out_link_10 0 0) path_delay_1_10)\n"
            "(= (+ queue_out_link_11 0 0 0 0 0 0 0 0 0 0) path_delay_1_11)\n"
            "(= (+ 0 0 0 0 0 0 0 0 0 0 0) path_delay_1_12)\n");
  ASSERT_EQ(check(*net), 1);
  EXPECT_EQ(value(*net, net->st->y_path_delay_decl[1][12]), 0);
}

TEST(Paths, LinkEightyPairsLikeAnyOther) {
  auto net = read_network(topology_text(80, {{1, {80}}, {80, {2}}}, {1, 80}, {80, 2}), no_frames(80));
  auto s = build_constraints(*net, -1, -1, true);
  EXPECT_EQ(s.out,
            "(= (+ 0 0 0 0 0 0 0 0 0 0 0) path_delay_1_2)\n"
            "(= (+ queue_out_link_80 0 0 0 0 0 0 0 0 0 0) path_delay_1_80)\n"
            "(= (+ queue_out_link_2 0 0 0 0 0 0 0 0 0 0) path_delay_80_2)\n"
            "(= (+ 0 0 0 0 0 0 0 0 0 0 0) path_delay_80_80)\n");
  ASSERT_EQ(check(*net), 1);
  EXPECT_EQ(value(*net, net->st->y_path_delay_decl[80][2]), 0);
}
