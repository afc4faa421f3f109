// Topologies for dovrin's tests, as successor lists and as the text of a topology file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dovrin_test {

// The successors of each link, in list order; links not in the map have none.
using successor_lists = std::map<int, std::vector<int>>;

inline successor_lists chain(int links) {
  successor_lists m;
  for (int j = 1; j < links; ++j) m[j] = {j + 1};
  return m;
}

// A topology text of `links` links, all lists empty but the given successors (and the
// matching predecessors).
// Both lists share one count: the shorter one repeats its last link.
inline std::string topology_text(int links, const successor_lists& successors, std::vector<int> first,
                                 std::vector<int> last) {
  while (first.size() < last.size()) first.push_back(first.back());
  while (last.size() < first.size()) last.push_back(last.back());
  successor_lists pre;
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

// The shapes whose only way to the target passes a link already on the route: `clique`, link 1
// lists the clique 2..n-1 and then the target n, and the clique's only exit leads back to link
// 1; `hub`, links 1 and 2 lead to hub link 3, which lists the clique 4..n-1 and then the target,
// and the clique's only exit is the hub.
inline successor_lists blocked_shape(const std::string& shape, int links) {
  const int low = shape == "hub" ? 4 : 2, back = low - 1;
  successor_lists m;
  if (shape == "hub") m[1] = m[2] = {3};
  for (int c = low; c < links; ++c) {
    m[back].push_back(c);
    for (int x = low; x < links; ++x)
      if (x != c) m[c].push_back(x);
    m[c].push_back(back);
  }
  m[back].push_back(links);
  return m;
}

}  // namespace dovrin_test
