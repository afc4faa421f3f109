#include <cstdio>

static const char usage[] =
    " -n: number of frames to be scheduled \n -t: period \n -s: max allowed duration within switch \n -e: max "
    "allowed end-to-end latency \n -o: outputfile \n -l  enable YICES log file \n -a: abort timeout \n -d  diable "
    "simultaneous dispatch constraints \n -u: generate user implied constraints";

int main() {
  std::fprintf(stderr, "Invalid Arguments: \n%s\n", usage);
  return 1;
}
