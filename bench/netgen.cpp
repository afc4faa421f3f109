/*
 * Builds a network of switches and end systems, draws frames over it and writes the input files of
 * both schedulers. build_network numbers links in pairs so that each one's reverse is its partner;
 * make_frames routes every frame over breadth-first trees of switch links, computed once per
 * source switch, and takes all its randomness from one seeded stream in a fixed order, so the same
 * arguments give the same frames. The writers only format what those two produce, padding rows to
 * links / 2 entries. parse_options and write_file return failures as messages instead of exiting.
 */
#include "netgen.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace netgen {

namespace {

// splitmix64: the standard library's distributions differ between implementations, and a
// network must come out the same wherever it is generated.
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A value in 0..n-1; n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

const int frame_lengths[] = {64, 128, 256, 512, 1024, 1518};
constexpr int max_destinations = 4;

// Returns the new link's number, which is 1-based because index 0 is the placeholder; its reverse
// entry stays 0 until build_network fills it in once every link exists.
int add_link(network* net, int from, int to) {
  net->from.push_back(from);
  net->to.push_back(to);
  net->reverse.push_back(0);
  return ++net->links;
}

// Switch-to-switch links of the shortest route from `src` to every switch: a breadth-first tree,
// so that the routes of one multicast frame never reach a link at two different depths.
std::vector<std::vector<int>> routes_from(const network& net, int src) {
  // src itself keeps an empty route; neighbours are scanned by index, so among equally short
  // routes the switch found first in that scan is the one the route passes through.
  std::vector<std::vector<int>> route(net.switches);
  std::vector<bool> seen(net.switches, false);
  std::deque<int> queue{src};
  seen[src] = true;
  while (!queue.empty()) {
    int a = queue.front();
    queue.pop_front();
    for (int b = 0; b < net.switches; ++b) {
      int l = net.trunk[a][b];
      if (l == 0 || seen[b]) continue;
      seen[b] = true;
      route[b] = route[a];
      route[b].push_back(l);
      queue.push_back(b);
    }
  }
  return route;
}

// Writes exactly row_len entries joined by ';': missing ones become 0 and any past row_len are
// dropped, so {3, 9, 4} with row_len 5 gives "3;9;4;0;0".
void write_row(FILE* out, const std::vector<int>& row, int row_len) {
  for (int q = 0; q < row_len; ++q)
    std::fprintf(out, q == 0 ? "%d" : ";%d", q < static_cast<int>(row.size()) ? row[q] : 0);
  std::fputc('\n', out);
}

// The header is id;length;path count;split count, with ";0" as a fifth field for dovrin's message
// file.
void write_record(FILE* out, int id, const frame& f, int row_len, bool fifth_field) {
  std::fprintf(out, "%d;%d;%zu;%zu%s\n", id, f.length, f.paths.size(), f.splits.size(),
               fifth_field ? ";0" : "");
  std::fputs("paths:\n", out);
  for (const auto& row : f.paths) write_row(out, row, row_len);
  std::fputs("splits:\n", out);
  for (const auto& row : f.splits) write_row(out, row, row_len);
}

void write_list(FILE* out, const char* keyword, const std::vector<int>& list) {
  std::fprintf(out, "%s\n", keyword);
  for (size_t k = 0; k < list.size(); ++k) std::fprintf(out, k == 0 ? "%d" : " %d", list[k]);
  if (!list.empty()) std::fputc('\n', out);
}

}  // namespace

// Every check runs before *net is written, so a refused size leaves the caller's network as it
// was.
std::string build_network(shape sh, int switches, int es_per_switch, network* net) {
  if (switches < 1) return "a network needs at least 1 switch";
  if (es_per_switch < 1) return "a network needs at least 1 end system per switch";
  if (switches * es_per_switch < 2) return "a network needs at least 2 end systems";
  if (sh == shape::ring && switches < 3) return "a ring needs at least 3 switches";
  *net = network{};
  net->switches = switches;
  net->es_per_switch = es_per_switch;
  net->from = net->to = net->reverse = {0};  // index 0 holds no link
  net->trunk.assign(switches, std::vector<int>(switches, 0));
  // End system e becomes node switches + e on switch e / es_per_switch, downlink before uplink:
  // with 9 per switch, end system 10 sits on switch 1 with downlink 21 and uplink 22.
  for (int e = 0; e < switches * es_per_switch; ++e) {
    int sw = e / es_per_switch, node = switches + e;
    net->es_switch.push_back(sw);
    net->downlink.push_back(add_link(net, sw, node));
    net->uplink.push_back(add_link(net, node, sw));
  }
  std::vector<std::pair<int, int>> pairs;
  // Switch b joins b - 1 in a line or ring, or its parent (b - 1) / 2 in a tree, so switches 3 and
  // 4 both hang from switch 1.
  for (int b = 1; b < switches; ++b) pairs.push_back({sh == shape::tree ? (b - 1) / 2 : b - 1, b});
  if (sh == shape::ring) pairs.push_back({switches - 1, 0});
  // Both directions are added back to back, after an even number of end-system links, so every
  // pair starts on an odd number as the reverse rule below needs.
  for (auto [a, b] : pairs) {
    net->trunk[a][b] = add_link(net, a, b);
    net->trunk[b][a] = add_link(net, b, a);
  }
  // Links come in pairs, the odd one first: each one's reverse is its partner.
  for (int l = 1; l <= net->links; ++l) net->reverse[l] = l % 2 ? l + 1 : l - 1;
  return "";
}

// Scans every link, so each call costs one pass over all links; an uplink has no predecessors,
// because the only link into an end system is its downlink, which is the uplink's reverse.
std::vector<int> predecessors(const network& net, int link) {
  std::vector<int> list;
  for (int l = 1; l <= net.links; ++l)
    if (net.to[l] == net.from[link] && l != net.reverse[link]) list.push_back(l);
  return list;
}

std::vector<int> successors(const network& net, int link) {
  std::vector<int> list;
  for (int l = 1; l <= net.links; ++l)
    if (net.from[l] == net.to[link] && l != net.reverse[link]) list.push_back(l);
  return list;
}

// Per frame the draws come in a fixed order (length, source, multicast choice, destination count,
// destinations); changing that order or the conditions around a draw changes every network made
// from a given seed.
std::vector<frame> make_frames(const network& net, int frames, int multicast_percent, uint64_t seed) {
  rng r{seed};
  int es = static_cast<int>(net.uplink.size());
  std::vector<std::vector<std::vector<int>>> routes;
  for (int s = 0; s < net.switches; ++s) routes.push_back(routes_from(net, s));
  std::vector<frame> out;
  for (int k = 0; k < frames; ++k) {
    frame f;
    f.length = frame_lengths[r.below(sizeof frame_lengths / sizeof frame_lengths[0])];
    int src = r.below(es);
    const auto& route = routes[net.es_switch[src]];
    // Links on the path to e: the source's uplink, the switch links and e's downlink, so an end
    // system on the source's own switch has depth 2.
    auto depth = [&](int e) { return static_cast<int>(route[net.es_switch[e]].size()) + 2; };
    // With fewer than 3 end systems the && skips this draw, so such networks use one draw fewer
    // per frame.
    bool multicast = es >= 3 && r.below(100) < multicast_percent;
    // wanted lies in 2..min(4, es - 1): with 36 end systems that is 2 + below(3), so 2 to 4; with
    // 3 it is always 2. It never exceeds es - 1, so the unrestricted picks below always find a
    // candidate and the loop ends.
    int wanted = multicast ? 2 + r.below(std::min(max_destinations, es - 1) - 1) : 1;
    std::vector<int> dests;
    // Adds one random end system that is neither the source nor already chosen and satisfies fits;
    // with no candidate it adds nothing and draws nothing.
    auto pick = [&](auto fits) {
      std::vector<int> cand;
      for (int e = 0; e < es; ++e)
        if (e != src && std::find(dests.begin(), dests.end(), e) == dests.end() && fits(e)) cand.push_back(e);
      if (!cand.empty()) dests.push_back(cand[r.below(static_cast<int>(cand.size()))]);
    };
    pick([](int) { return true; });
    // A second destination at the first one's depth, where there is one, gives the frame a split row.
    if (wanted >= 2) pick([&](int e) { return depth(e) == depth(dests[0]); });
    while (static_cast<int>(dests.size()) < wanted) pick([](int) { return true; });
    for (int d : dests) {
      std::vector<int> row{net.uplink[src]};
      for (int l : route[net.es_switch[d]]) row.push_back(l);
      row.push_back(net.downlink[d]);
      f.paths.push_back(row);
    }
    // Destinations are grouped greedily by depth and a group of one gives no split row, so depths
    // 3, 4, 3 give one split of the first and third downlinks.
    std::vector<bool> grouped(dests.size(), false);
    for (size_t i = 0; i < dests.size(); ++i) {
      if (grouped[i]) continue;
      std::vector<int> split{net.downlink[dests[i]]};
      for (size_t j = i + 1; j < dests.size(); ++j)
        if (!grouped[j] && depth(dests[j]) == depth(dests[i])) {
          grouped[j] = true;
          split.push_back(net.downlink[dests[j]]);
        }
      if (split.size() >= 2) f.splits.push_back(split);
    }
    out.push_back(f);
  }
  return out;
}

// A frame counts once on a link even when several of its paths share it, as a multicast frame's
// uplink does; index 0 stays 0, so no frames give 0.
int busiest_link_load(const network& net, const std::vector<frame>& frames) {
  std::vector<int> load(net.links + 1, 0);
  for (const auto& f : frames) {
    std::vector<bool> uses(net.links + 1, false);
    for (const auto& row : f.paths)
      for (int l : row) uses[l] = true;
    for (int l = 1; l <= net.links; ++l) load[l] += uses[l];
  }
  return *std::max_element(load.begin(), load.end());
}

void write_tt(FILE* out, const network& net, const std::vector<frame>& frames, int period,
              int max_end_to_end) {
  std::fprintf(out, "%zu;%d;%d;1;4;%d;0;0;0\n", frames.size(), period, net.links, max_end_to_end);
  for (size_t k = 0; k < frames.size(); ++k)
    write_record(out, static_cast<int>(k) + 1, frames[k], net.links / 2, false);
}

void write_topology(FILE* out, const network& net) {
  std::fprintf(out, "topology:\n%d;%zu\n", net.links, net.uplink.size());
  for (int l = 1; l <= net.links; ++l) {
    auto pre = predecessors(net, l), post = successors(net, l);
    std::fprintf(out, "next_link\n%d;%zu;%zu\n", l, pre.size(), post.size());
    write_list(out, "predecessors", pre);
    write_list(out, "successors", post);
  }
  write_list(out, "first_list:", net.uplink);
  write_list(out, "last_list:", net.downlink);
}

void write_messages(FILE* out, const network& net, const std::vector<frame>& frames, int period,
                    int max_end_to_end) {
  std::fprintf(out, "%zu;%d;%d;1;4;%d;0;0;0\n", frames.size(), period, net.links, max_end_to_end);
  for (size_t k = 0; k < frames.size(); ++k)
    write_record(out, static_cast<int>(k) + 1, frames[k], net.links / 2, true);
}

namespace {

// The whole text must be a decimal number within lo..hi; atoi's leniency would turn a typo
// into a different network.
bool read_number(const char* text, long long lo, long long hi, long long* value) {
  // Refused first because strtoll on an empty string stops at the terminator and would pass as 0.
  if (*text == '\0') return false;
  char* end = nullptr;
  // Cleared because strtoll sets errno only on overflow, so a stale value would refuse a good
  // number.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

}  // namespace

std::string parse_options(int argc, char** argv, const char* optstring, int max_frames, options* o) {
  opterr = 0;
  int c;
  while ((c = getopt(argc, argv, optstring)) != -1) {
    long long v = 0;
    auto number = [&](long long lo, long long hi, const char* what) -> std::string {
      if (read_number(optarg, lo, hi, &v)) return "";
      return "-" + std::string(1, static_cast<char>(c)) + " (" + what + ") must be a number from " +
             std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" + optarg + "\"";
    };
    std::string err;
    switch (c) {
      case 'n':
        err = number(1, max_frames, "frames");
        o->frames = static_cast<int>(v);
        break;
      case 's':
        err = number(1, 100, "switches");
        o->switches = static_cast<int>(v);
        break;
      case 'e':
        err = number(1, 100, "end systems per switch");
        o->es_per_switch = static_cast<int>(v);
        break;
      case 'p':
        err = number(1, 1000000000, "period");
        o->period = static_cast<int>(v);
        break;
      case 'm':
        err = number(0, 100, "multicast percent");
        o->multicast_percent = static_cast<int>(v);
        break;
      case 'r':
        // The seed is read as a long long, so its range stops at that type's maximum although it
        // is stored as uint64_t.
        err = number(0, 9223372036854775807LL, "seed");
        o->seed = static_cast<uint64_t>(v);
        break;
      case 'x':
        err = number(0, 1000000000, "max_end_to_end");
        o->max_end_to_end = static_cast<int>(v);
        break;
      case 't':
        if (std::strcmp(optarg, "line") == 0)
          o->sh = shape::line;
        else if (std::strcmp(optarg, "ring") == 0)
          o->sh = shape::ring;
        else if (std::strcmp(optarg, "tree") == 0)
          o->sh = shape::tree;
        else
          err = "-t must be line, ring or tree, not \"" + std::string(optarg) + "\"";
        break;
      case 'o':
        o->output = optarg;
        break;
      default:
        // getopt returns '?' both for an unknown letter and for a missing value, with the letter
        // in optopt; a letter in optstring means its value was missing, and one outside it, such
        // as -o for gen_rc, is unknown.
        if (optopt != 0 && std::strchr(optstring, optopt) != nullptr)
          err = "-" + std::string(1, static_cast<char>(optopt)) + " needs a value";
        else
          err = "unknown option -" + std::string(1, static_cast<char>(optopt));
    }
    if (!err.empty()) return err;
  }
  return "";
}

std::string write_file(const char* path, const std::function<void(FILE*)>& write) {
  bool to_stdout = path == nullptr || std::strcmp(path, "-") == 0;
  FILE* out = to_stdout ? stdout : std::fopen(path, "w");
  if (out == nullptr) return std::string("cannot open ") + path + ": " + std::strerror(errno);
  write(out);
  // The error flag is read before closing, as a closed stream cannot be queried; fclose or fflush
  // then reports buffered data that failed to go out.
  bool failed = std::ferror(out) != 0;
  failed = (to_stdout ? std::fflush(out) : std::fclose(out)) != 0 || failed;
  if (failed) return std::string("cannot write ") + (to_stdout ? "standard output" : path);
  return "";
}

}  // namespace netgen
