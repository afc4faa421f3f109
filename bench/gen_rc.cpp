// gen_rc: writes a topology file and a message file for dovrin, a generated network of switches
// and end systems with unicast and multicast frames. With no options it gives a network at
// dovrin's limits: a ring of 4 switches with 9 end systems each (80 links) and 200 frames.
#include <unistd.h>

#include <cstdio>

#include "netgen.h"

namespace {

const char usage[] =
    "usage: gen_rc [-n frames (1..200)] [-s switches] [-e end systems per switch] [-t line|ring|tree]\n"
    "              [-p period] [-m multicast percent] [-r seed] [-x max_end_to_end] TOPOLOGY MESSAGES\n";

constexpr int max_frames = 200;
constexpr int max_links = 80;

}  // namespace

int main(int argc, char** argv) {
  netgen::options o;
  o.frames = 200;
  o.es_per_switch = 9;
  o.sh = netgen::shape::ring;
  std::string err = netgen::parse_options(argc, argv, "n:s:e:t:p:m:r:x:", max_frames, &o);
  if (err.empty() && argc - optind != 2) err = "give a topology file and a message file";
  if (!err.empty()) {
    std::fprintf(stderr, "gen_rc: %s\n%s", err.c_str(), usage);
    return 1;
  }
  netgen::network net;
  err = netgen::build_network(o.sh, o.switches, o.es_per_switch, &net);
  if (err.empty() && net.links > max_links)
    err = "the network has " + std::to_string(net.links) + " links, dovrin takes at most " +
          std::to_string(max_links);
  if (!err.empty()) {
    std::fprintf(stderr, "gen_rc: %s\n", err.c_str());
    return 1;
  }
  auto frames = netgen::make_frames(net, o.frames, o.multicast_percent, o.seed);
  err = netgen::write_file(argv[optind], [&](FILE* out) { netgen::write_topology(out, net); });
  if (err.empty())
    err = netgen::write_file(argv[optind + 1], [&](FILE* out) {
      netgen::write_messages(out, net, frames, o.period, o.max_end_to_end);
    });
  if (!err.empty()) {
    std::fprintf(stderr, "gen_rc: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
