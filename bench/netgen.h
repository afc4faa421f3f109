// Generated networks for the benchmarks and the bundled examples: switches joined in a line, a
// ring or a tree, end systems on every switch, and frames routed over them. Everything is
// deterministic from a seed, so a benchmark network can be made again from its command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace netgen {

enum class shape { line, ring, tree };

// Nodes are the switches 0..switches-1, then the end systems. End system e (0-based, grouped by
// switch) has downlink 2e+1 and uplink 2e+2, so an uplink's own downlink is the link one below
// it; the links between switches follow, a pair per neighbouring pair of switches.
struct network {
  int switches = 0;
  int es_per_switch = 0;
  int links = 0;
  std::vector<int> from, to, reverse;            // [link], index 0 holds no link
  std::vector<int> es_switch, uplink, downlink;  // [end system]
  std::vector<std::vector<int>> trunk;           // [a][b]: link from switch a to b, 0 if none
};

// Fills `net`; returns "" on success, else why these sizes give no network.
std::string build_network(shape sh, int switches, int es_per_switch, network* net);

// Links that can feed `link` (entering its start node) and that it can feed (leaving its end
// node), in link order; a frame never turns back over the reverse link.
std::vector<int> predecessors(const network& net, int link);
std::vector<int> successors(const network& net, int link);

struct frame {
  int length = 0;
  std::vector<std::vector<int>> paths;   // one row per destination, links in hop order
  std::vector<std::vector<int>> splits;  // downlinks that must carry one offset
};

// Frames from random sources to random destinations. A multicast frame (multicast_percent of
// them, when the network has enough end systems) reaches 2 to 4 end systems over a tree of
// shortest routes; its downlinks at equal hop depth form a split row, the only links of a
// tree whose offsets can always be made equal under hop distances of 1 to 4.
std::vector<frame> make_frames(const network& net, int frames, int multicast_percent, uint64_t seed);

// The most frames that one link carries: the schedule needs at least that many slots.
int busiest_link_load(const network& net, const std::vector<frame>& frames);

// The TT input file: "N;period;links;1;4;max_end_to_end;0;0;0" and one record per frame, rows
// padded with 0 entries to links/2 entries.
void write_tt(FILE* out, const network& net, const std::vector<frame>& frames, int period,
              int max_end_to_end);
// dovrin's pair: the topology file, and the message file (nine header fields, which both of its
// builds read alike, and records of five fields).
void write_topology(FILE* out, const network& net);
void write_messages(FILE* out, const network& net, const std::vector<frame>& frames, int period,
                    int max_end_to_end);

// The command line that gen_tt and gen_rc share; defaults give the baseline's network.
struct options {
  int frames = 100;
  int switches = 4;
  int es_per_switch = 8;
  shape sh = shape::line;
  int period = 4000;
  int multicast_percent = 0;
  uint64_t seed = 1;
  int max_end_to_end = 1000;
  const char* output = nullptr;
};

// Reads the options of `optstring` (a subset of "n:s:e:t:p:m:r:x:o:"), each value checked in
// full; returns "" or the message for standard error. optind is left at the first operand.
std::string parse_options(int argc, char** argv, const char* optstring, int max_frames, options* o);

// Writes through `write` into `path` ("-" or null: standard output); returns "" or why the file
// could not be written completely.
std::string write_file(const char* path, const std::function<void(FILE*)>& write);

}  // namespace netgen
