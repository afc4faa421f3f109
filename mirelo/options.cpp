// Command line, range tests and output file names.
#include <unistd.h>

#include "frame_record.h"
#include "mirelo.h"

namespace mirelo {

const char usage[] =
    " -n: number of frames to be scheduled \n -t: period \n -s: max allowed duration within switch \n -e: "
    "max "
    "allowed end-to-end latency \n -o: outputfile \n -l  enable YICES log file \n -a: abort timeout \n -d  "
    "diable "
    "simultaneous dispatch constraints \n -u: generate user implied constraints \n -f SMT-feed size";

int parse_options(int argc, char** argv, options* o) {
  // getopt keeps its scan position in globals such as optind, so it is restarted here and a second
  // parse in one process starts again from the first argument.
  run::restart_getopt();
  int c;
  // The letters l, d and u are bare flags; every other letter takes a value in optarg, h included.
  while ((c = getopt(argc, argv, "n:t:s:e:o:la:duf:h:")) != -1) {
    switch (c) {
      case 'n':
        // Each valued option stores its number and marks it given, so check_ranges and
        // apply_options can tell a value set to 0 from one never set.
        o->number_frames = frame::to_int(optarg), o->number_frames_given = true;
        break;
      case 't':
        o->period = frame::to_int(optarg), o->period_given = true;
        break;
      case 's':
        o->switch_memory = frame::to_int(optarg), o->switch_memory_given = true;
        break;
      case 'e':
        o->end_to_end = frame::to_int(optarg), o->end_to_end_given = true;
        break;
      case 'o':
        o->output = optarg, o->output_given = true;
        break;
      case 'l':
        o->log = true;
        break;
      case 'a':
        o->abort_seconds = frame::to_int(optarg), o->abort_armed = true;
        break;
      case 'd':
        o->no_dispatch = true;
        break;
      case 'u':
        o->enable_user_dependent_flag = 1;
        break;
      case 'f':
        o->feed_size = frame::to_int(optarg), o->feed_size_given = true;
        break;
      case 'h':
        o->hop = frame::to_int(optarg), o->hop_given = true;
        break;
      // getopt returns '?' for a letter not in the option string or for one whose value is
      // missing.
      default:
        std::fprintf(stderr, "Invalid Arguments: \n%s\n", usage);
        return 1;
    }
  }
  // Only the first operand after the options is taken as the input path; any further operands are
  // ignored.
  o->input = optind < argc ? argv[optind] : nullptr;
  return 0;
}

int check_ranges(const char* program, const options& o) {
  // Only the options marked given are tested against their bounds; for example -n 2500 fails
  // because max_frames is 2000.
  const run::range ranges[] = {
      {"max_number_frames", o.number_frames_given, o.number_frames, 1, max_frames},
      {"max_time", o.period_given, o.period, 1, max_time_bound},
      {"max_switch_mem", o.switch_memory_given, o.switch_memory, 0, 100},
      {"max_end_to_end", o.end_to_end_given, o.end_to_end, 0, 5000},
  };
  if (run::check_ranges(program, ranges)) return 1;
  // A window of no position would push levels for ever without reaching the last frame.
  if (o.feed_size < 1) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, feed_size must be >= %d\n", program, 1);
    return 1;
  }
  return 0;
}

void apply_options(options* op, tables* t) {
  options& o = *op;
  // A disarmed abort never reaches alarm in the window loop, so a zero or negative -a behaves as
  // if -a were absent.
  if (o.abort_armed && o.abort_seconds <= 0) o.abort_armed = false;
  if (o.hop_given) t->hop_delay = o.hop;
  t->hop_delay = 1;
  if (o.number_frames_given) t->max_number_frames = o.number_frames;
  if (o.period_given) t->max_time = o.period;
  if (o.switch_memory_given) t->switch_mem = o.switch_memory;
  t->switch_mem = 4;
  if (o.end_to_end_given) t->max_end_to_end = o.end_to_end;
}

int build_file_names(const char* program, options* o) {
  // -o replaces the input path as the base of all five names, and each buffer is paired with its
  // own suffix.
  const char* base = o->output_given ? o->output : o->input;
  const run::output_name names[] = {
      {o->off_name, ".off"}, {o->plt_name, ".plt"}, {o->rlt_name, ".rlt"},
      {o->log_name, ".log"}, {o->mtx_name, ".mtx"},
  };
  return run::build_output_names(program, "output base name", base ? base : "", names);
}

}  // namespace mirelo
