// gen_tt: writes a TT input file for mirelo, a generated network of switches and end systems
// with unicast and multicast frames. With no options it gives the baseline's network: 4 switches
// in a line, 8 end systems each (70 links), period 4000, 100 unicast frames.
#include <unistd.h>

#include <cstdio>

#include "netgen.h"

namespace {

const char usage[] =
    "usage: gen_tt [-n frames (1..2000)] [-s switches] [-e end systems per switch] [-t line|ring|tree]\n"
    "              [-p period] [-m multicast percent] [-r seed] [-x max_end_to_end] [-o file]\n";

constexpr int max_frames = 2000;
constexpr int max_links = 100;

}  // namespace

int main(int argc, char** argv) {
  netgen::options o;
  std::string err = netgen::parse_options(argc, argv, "n:s:e:t:p:m:r:x:o:", max_frames, &o);
  if (err.empty() && optind < argc) err = "unexpected operand " + std::string(argv[optind]);
  if (!err.empty()) {
    std::fprintf(stderr, "gen_tt: %s\n%s", err.c_str(), usage);
    return 1;
  }
  netgen::network net;
  err = netgen::build_network(o.sh, o.switches, o.es_per_switch, &net);
  if (err.empty() && net.links > max_links)
    err = "the network has " + std::to_string(net.links) + " links, mirelo takes at most " +
          std::to_string(max_links);
  if (!err.empty()) {
    std::fprintf(stderr, "gen_tt: %s\n", err.c_str());
    return 1;
  }
  auto frames = netgen::make_frames(net, o.frames, o.multicast_percent, o.seed);
  err = netgen::write_file(
      o.output, [&](FILE* out) { netgen::write_tt(out, net, frames, o.period, o.max_end_to_end); });
  if (!err.empty()) {
    std::fprintf(stderr, "gen_tt: %s\n", err.c_str());
    return 1;
  }
  int busiest = netgen::busiest_link_load(net, frames);
  std::fprintf(stderr, "gen_tt: %d frames, %d links, busiest link carries %d frames%s\n", o.frames, net.links,
               busiest, busiest > o.period ? " (more than the period: no schedule exists)" : "");
  return 0;
}
