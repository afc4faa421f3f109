// The route search and the path constraints.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"
#include "topologies.h"

using namespace dovrin;
using namespace dovrin_test;

namespace {

// Successor lists and last links straight into the tables, in place of the previous ones. (One
// state serves many topologies: a fresh one per topology is slow under the sanitizers.)
void set_successors(state& st, const successor_lists& successors, const std::vector<int>& last) {
  for (int j = 0; j <= link_limit; ++j) {
    st.post_index[j] = 1;
    st.last[j] = 0;
  }
  for (auto& [link, list] : successors) {
    for (size_t k = 0; k < list.size(); ++k) st.link_post[link][k + 1] = list[k];
    st.post_index[link] = static_cast<int>(list.size()) + 1;
  }
  for (int l : last) st.last[l] = 1;
}

std::string no_frames(int links) { return "0;1000;" + std::to_string(links) + ";1;4;100;0;0;0\n"; }

// The route of a search and whether it was found: slots 0..10, then `found`.
std::vector<int> route_of(state& st, int s, int d) {
  find_route(st, s, d);
  std::vector<int> r(st.local_path, st.local_path + route_links + 1);
  r.push_back(st.found);
  return r;
}

// The search without pruning, to hold the program's against: every successor that is neither
// on the route nor a last link is entered, and explored to the end before the next one. Its
// route holds at most `limit` links, the program's 10 unless a test asks for more.
struct plain_search {
  const successor_lists& successors;
  std::vector<bool> last;
  int target;
  int limit;
  std::vector<int> route = std::vector<int>(limit + 2, 0);  // slots 0..limit, then found

  bool on_route(int link, int slot) const {
    return std::find(route.begin() + 1, route.begin() + slot + 1, link) != route.begin() + slot + 1;
  }
  void step(int current, int slot) {
    auto it = successors.find(current);
    if (slot < limit && it != successors.end())
      for (int next : it->second) {
        if (route.back()) break;
        if (next == target) {
          route[slot + 1] = target;
          route.back() = 1;
        } else if (!last[next] && !on_route(next, slot)) {
          route[slot + 1] = next;
          step(next, slot + 1);
        }
      }
    if (!route.back()) route[slot] = 0;
  }
};

std::vector<int> plain_route(const successor_lists& successors, const std::vector<int>& last, int s, int d,
                             int limit = route_links) {
  plain_search search{successors, std::vector<bool>(link_limit + 1, false), d, limit};
  for (int l : last) search.last[l] = true;
  search.route[1] = s;
  search.step(s, 1);
  return search.route;
}

// The least limit at which the plain search finds a route, 0 when it finds none without a
// limit (a route holds each link once at most, so `links` + 1 slots suffice).
int plain_shortest(const successor_lists& successors, const std::vector<int>& last, int s, int d, int links) {
  for (int limit = 2; limit <= links + 1; ++limit)
    if (plain_route(successors, last, s, d, limit).back()) return limit;
  return 0;
}

}  // namespace

// Each topology gives the expected route, in the program's search and in the plain one.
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
    EXPECT_EQ(route_of(*st, r.s, r.d), expected) << r.what;
    EXPECT_EQ(plain_route(r.successors, r.last, r.s, r.d), expected) << r.what << ", plain";
  }
}

// Random topologies, sparse and dense, cycles, self-loops and last links on the way included,
// and the blocked shapes: for every pair of links the program's search finds what the plain
// one finds, and the shortest route measured is the shortest the plain one finds without its
// limit. In the sparse ones most links lead on to the next one, so that routes of every length
// come up, and some beyond the 10-slot limit. The sizes keep the plain search, which is
// exponential, short.
TEST(Paths, SearchFindsThePlainRoute) {
  std::mt19937 random(12);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  struct topology {
    int links;
    successor_lists successors;
    std::vector<int> last;
  };
  std::vector<topology> topologies;
  for (int t = 0; t < 300; ++t) {
    const bool dense = t % 3 == 2;
    topology g{dense ? 8 : 13, {}, {}};
    for (int c = 1; c <= g.links; ++c) {
      if (dense) {
        for (int x = 1; x <= g.links; ++x)
          if (draw(0, 1)) g.successors[c].push_back(x);
        std::shuffle(g.successors[c].begin(), g.successors[c].end(), random);
        continue;
      }
      for (int n = draw(0, 2); n > 0; --n) g.successors[c].push_back(draw(1, g.links));
      if (c < g.links && draw(0, 4) > 0) g.successors[c].insert(g.successors[c].begin(), c + 1);
    }
    for (int c = 1; c <= g.links; ++c)
      if (draw(0, dense ? 3 : 5) == 0) g.last.push_back(c);
    topologies.push_back(g);
  }
  for (auto [shape, links] : {std::pair{"clique", 9}, {"clique", 4}, {"hub", 10}, {"hub", 5}})
    topologies.push_back({links, blocked_shape(shape, links), {links}});
  // Longer chains with fewer shortcuts and last links, for routes well beyond the limit.
  for (int t = 0; t < 60; ++t) {
    topology g{16, {}, {}};
    for (int c = 1; c <= g.links; ++c) {
      if (draw(0, 3) == 0) g.successors[c].push_back(draw(1, g.links));
      if (c < g.links && draw(0, 9) > 0) g.successors[c].insert(g.successors[c].begin(), c + 1);
    }
    for (int c = 1; c <= g.links; ++c)
      if (draw(0, 9) == 0) g.last.push_back(c);
    topologies.push_back(g);
  }

  std::map<int, int> lengths;   // links in a route (0: not found) -> routes
  std::map<int, int> shortest;  // links in the shortest route without the limit -> pairs
  state_ptr st = new_state();
  for (size_t t = 0; t < topologies.size(); ++t) {
    const topology& g = topologies[t];
    set_successors(*st, g.successors, g.last);
    for (int s = 1; s <= g.links; ++s)
      for (int d = 1; d <= g.links; ++d) {
        const std::vector<int> plain = plain_route(g.successors, g.last, s, d);
        ASSERT_EQ(route_of(*st, s, d), plain) << "topology " << t << ", " << s << " to " << d;
        ++lengths[static_cast<int>(
            std::count_if(plain.begin() + 1, plain.end() - 1, [](int l) { return l; }))];
        // Beyond the limit the search finds nothing: the unlimited one tells a pair without a
        // route from one whose routes are too long.
        const int links = plain_shortest(g.successors, g.last, s, d, g.links);
        ASSERT_EQ(shortest_route(*st, s, d), links) << "topology " << t << ", " << s << " to " << d;
        ++shortest[links];
      }
  }
  for (int n : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_GT(lengths[n], 0) << n << " links";
  for (int n : {11, 12, 13}) EXPECT_GT(shortest[n], 0) << n << " links, shortest";
}

// The shortest route under the search's rules, with no limit on its length.
TEST(Paths, ShortestRoute) {
  struct row {
    const char* what;
    std::map<int, std::vector<int>> successors;
    std::vector<int> last;
    int s, d, links;  // 0: no route
  } rows[] = {
      {"target as first successor", {{1, {2}}}, {2}, 1, 2, 2},
      {"shorter than the depth-first route", {{1, {3}}, {3, {4, 2}}, {4, {2}}}, {2}, 1, 2, 3},
      {"ten links", chain(10), {10}, 1, 10, 10},
      {"eleven links", chain(11), {11}, 1, 11, 11},
      {"the whole of 80 links", chain(80), {80}, 1, 80, 80},
      {"only through another last link", chain(11), {6, 11}, 1, 11, 0},
      {"a first link that is a last link too", {{1, {3}}, {3, {2}}}, {1, 2}, 1, 2, 3},
      {"a link both first and last, reached again over a cycle",
       [] {
         auto m = chain(11);
         m[11] = {1};
         return m;
       }(),
       {1},
       1,
       1,
       12},
      {"self-loop of the first link", {{1, {1, 3}}, {3, {2}}}, {2}, 1, 2, 3},
      {"cycle without a way out", {{1, {3}}, {3, {5}}, {5, {3}}}, {2}, 1, 2, 0},
      {"first link without successors", {}, {2}, 1, 2, 0},
  };
  state_ptr st = new_state();
  for (auto& r : rows) {
    set_successors(*st, r.successors, r.last);
    EXPECT_EQ(shortest_route(*st, r.s, r.d), r.links) << r.what;
  }
}

// With -e or -u the run is refused at the first pair, in pair order, whose routes are all too
// long; pairs without a route and the skipped pairs (s, s - 1) pass.
TEST(Paths, RouteLengthsAreChecked) {
  struct row {
    const char* what;
    std::map<int, std::vector<int>> successors;
    std::vector<int> first, last;
    std::string err;
  } rows[] = {
      {"ten links", chain(10), {1}, {10}, ""},
      {"eleven links",
       chain(11),
       {1},
       {11},
       "EXIT_FAILURE: the route from link 1 to link 11 needs 11 links, more than 10\n"},
      {"the first pair too long is named",
       chain(12),
       {1, 2},
       {12},
       "EXIT_FAILURE: the route from link 1 to link 12 needs 12 links, more than 10\n"},
      {"a later pair",
       [] {
         auto m = chain(12);
         m[1] = {12};
         return m;
       }(),
       {1, 2},
       {12},
       "EXIT_FAILURE: the route from link 2 to link 12 needs 11 links, more than 10\n"},
      {"no route through another last link", chain(12), {1}, {6, 12}, ""},
      {"the pair (s, s - 1) is skipped",
       [] {
         auto m = chain(12);
         m[13] = {1};
         return m;
       }(),
       {13},
       {12},
       ""},
  };
  state_ptr st = new_state();
  st->max_links = 13;
  for (auto& r : rows) {
    set_successors(*st, r.successors, r.last);
    for (int& f : st->first) f = 0;
    for (int f : r.first) st->first[f] = 1;
    streams s = capture([&] { return check_route_lengths(*st); });
    EXPECT_EQ(s.status, r.err.empty() ? 0 : 1) << r.what;
    EXPECT_EQ(s.err, r.err) << r.what;
    EXPECT_EQ(s.out, "") << r.what;
  }
}

// The blocked shapes at the link limit: the route is the last one of the first link (or the
// hub), found without walking the clique.
TEST(Paths, BlockedShapesAtTheLimit) {
  state_ptr st = new_state();
  std::vector<int> direct(route_links + 2, 0), through_hub(route_links + 2, 0);
  direct[1] = 1, direct[2] = link_limit, direct.back() = 1;
  through_hub[1] = 1, through_hub[2] = 3, through_hub[3] = link_limit, through_hub.back() = 1;
  set_successors(*st, blocked_shape("clique", link_limit), {link_limit});
  EXPECT_EQ(route_of(*st, 1, link_limit), direct);
  set_successors(*st, blocked_shape("hub", link_limit), {link_limit});
  EXPECT_EQ(route_of(*st, 1, link_limit), through_hub);
  through_hub[1] = 2;
  EXPECT_EQ(route_of(*st, 2, link_limit), through_hub);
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
