/*
 * Tests the network generator library and its two command-line programs by writing generated files
 * to temporary streams and reading them back through the frame readers' own core. read_frames
 * parses a TT input file or a message file into frames_read. check_schedulable_shape and
 * check_routes then test those rows against the network, while read_topology and check_rc_routes
 * do the same for a topology and message pair. written and slurp move text between temporary files
 * and strings, so the command-line output can be compared byte for byte with what the library
 * writes for the same options and seed.
 */
#include "netgen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "frame_record.h"
#include "support/test_support.h"

namespace {

using rows = std::vector<std::vector<int>>;

struct frames_read {
  frame::parameter_line p;
  // paths[k] and splits[k] hold the rows of frame k + 1 with the zero padding dropped, so rows of
  // one frame can differ in length.
  std::vector<rows> paths, splits;  // [frame - 1], each row holding its links only
};

// Reads a TT input file (or, with `message_file`, dovrin's message file) through the readers'
// own core and insists on what the generators promise: every record complete, every row exactly
// links/2 entries with its zeros written out, every entry a link, nothing after the last record.
std::string read_frames(FILE* in, bool message_file, frames_read* f) {
  // The two formats have different limits: message files allow 200-byte tokens, 200 frames and 80
  // links, while TT files allow 20000-byte tokens, 2000 frames and 100 links.
  const size_t cap = message_file ? 200 : 20000;
  const int max_frames = message_file ? 200 : 2000, max_links = message_file ? 80 : 100;
  if (frame::read_parameter_line(in, &f->p, frame::tenth_field::optional) != 9) return "header not 9 fields";
  if (f->p.max_number_frames < 1 || f->p.max_number_frames > max_frames) return "frame count out of range";
  if (f->p.max_links < 1 || f->p.max_links > max_links) return "link count out of range";
  // Only the period may vary; the hop delay must be 1 and the switch memory 4, as the generators
  // write them.
  if (f->p.max_time < 1 || f->p.hop_delay != 1 || f->p.switch_mem != 4) return "bad period or hop distances";
  // Every row has exactly half as many entries as there are links, e.g. 70 links give rows of 35
  // entries.
  const int row_len = f->p.max_links / 2;
  std::vector<char> buf(cap);
  // Expects the keyword token first, then exactly `count` row tokens; the first failure is
  // returned as text and reading stops there.
  auto read_rows = [&](const char* keyword, int count, rows* out) -> std::string {
    if (frame::read_token(in, buf.data(), cap) != frame::read_status::ok || std::strcmp(buf.data(), keyword))
      return std::string("missing ") + keyword;
    for (int p = 0; p < count; ++p) {
      if (frame::read_token(in, buf.data(), cap) != frame::read_status::ok) return "row missing or too long";
      // A piece starts at a non-';' character that is first or follows a ';', so "3;5;0" counts 3
      // while ";;" counts 0; a dropped zero therefore lowers the count.
      int pieces = 0;
      for (const char* c = buf.data(); *c; ++c)
        if (*c != ';' && (c == buf.data() || c[-1] == ';')) ++pieces;
      if (pieces != row_len) return "row of " + std::to_string(pieces) + " entries: " + buf.data();
      // Sized one larger because the entries are read from e[1] to e[row_len] below.
      std::vector<int> e(row_len + 1);
      frame::split_row(buf.data(), row_len, e.data());
      // A first entry of zero or less would mean a row with no links.
      if (frame::check_row(e.data(), row_len, f->p.max_links) != 0 || e[1] <= 0) return "bad row entries";
      out->emplace_back();
      // Keeps entries up to the first non-positive one, e.g. with row_len 4 the row 3;5;0;0
      // becomes {3, 5}.
      for (int q = 1; q <= row_len && e[q] > 0; ++q) out->back().push_back(e[q]);
    }
    return "";
  };
  // Records must carry ids 1, 2, 3 and so on in file order.
  for (int k = 1; k <= f->p.max_number_frames; ++k) {
    frame::frame_record r;
    // read_frame_record must report 5 fields for a message file and 4 for a TT file.
    if (frame::read_frame_record(in, &r, message_file) != (message_file ? 5 : 4) || r.id != k)
      return "record " + std::to_string(k) + " malformed";
    if (r.number_paths < 1 || r.number_paths > (message_file ? 80 : 100) || r.number_splits < 0 ||
        r.number_splits > 100)
      return "record " + std::to_string(k) + " row counts out of range";
    // Both vectors grow before the rows are read, so index k - 1 always belongs to frame k.
    f->paths.emplace_back();
    f->splits.emplace_back();
    std::string err = read_rows("paths:", r.number_paths, &f->paths.back());
    if (err.empty()) err = read_rows("splits:", r.number_splits, &f->splits.back());
    if (!err.empty()) return "record " + std::to_string(k) + ": " + err;
  }
  // Stray text after the last record is an error; the next token must report end of input.
  if (frame::read_token(in, buf.data(), cap) != frame::read_status::end) return "text after the last record";
  return "";
}

// What mirelo's constraints need to be satisfiable frame by frame: the rows of a frame form a
// tree from one first link (each link at one hop depth), every split row names at least two of
// the frame's links at one depth, and no link carries more frames than the period has slots.
std::string check_schedulable_shape(const frames_read& f) {
  // Indexed by link number 1..max_links; index 0 stays unused.
  std::vector<int> load(f.p.max_links + 1, 0);
  for (size_t k = 0; k < f.paths.size(); ++k) {
    // Maps each link of the frame to its position in a row (its hop depth). The map is shared by
    // all rows of the frame.
    std::map<int, size_t> depth;
    for (const auto& row : f.paths[k]) {
      // Every row must start with the same link as the frame's first row.
      if (row.front() != f.paths[k][0].front()) return "rows of frame " + std::to_string(k + 1) + " diverge";
      for (size_t q = 0; q < row.size(); ++q)
        if (!depth.emplace(row[q], q).second && depth[row[q]] != q)
          return "frame " + std::to_string(k + 1) + " has link " + std::to_string(row[q]) + " at two depths";
    }
    for (const auto& split : f.splits[k]) {
      if (split.size() < 2) return "split row of one link";
      // A split link that is absent from the frame's rows, or that sits at another depth than the
      // split's first link, fails the check.
      for (int l : split)
        if (!depth.count(l) || depth[l] != depth[split[0]])
          return "split row of frame " + std::to_string(k + 1) + " cannot share an offset";
    }
    // Each link counts once per frame, however many of that frame's rows cross it.
    for (const auto& [l, d] : depth) ++load[l];
  }
  for (int l = 1; l <= f.p.max_links; ++l)
    if (load[l] > f.p.max_time) return "link " + std::to_string(l) + " overloaded";
  return "";
}

// Every row runs from the source's uplink over connected links to another end system's downlink.
std::string check_routes(const netgen::network& net, const frames_read& f) {
  if (f.p.max_links != net.links) return "link count differs from the network";
  // Node numbers below net.switches are switches; all higher numbers are end systems.
  auto is_es = [&](int node) { return node >= net.switches; };
  for (const auto& fr : f.paths)
    for (const auto& row : fr) {
      // A row needs at least two links, must leave an end system and must enter a different end
      // system.
      if (row.size() < 2 || !is_es(net.from[row.front()]) || !is_es(net.to[row.back()]) ||
          net.to[row.back()] == net.from[row.front()])
        return "row does not join two end systems";
      for (size_t q = 1; q < row.size(); ++q)
        if (net.to[row[q - 1]] != net.from[row[q]] || is_es(net.to[row[q - 1]])) return "row not connected";
    }
  return "";
}

// pre and post are indexed by link number 1..links; first_list and last_list hold link numbers.
struct topology {
  int links = 0;
  std::vector<std::vector<int>> pre, post;
  std::vector<int> first_list, last_list;
};

// Reads dovrin's topology file token by token and checks its consistency: blocks numbered in
// sequence, entries naming links, x a predecessor of y exactly when y is a successor of x,
// first links without predecessors, last links without successors, equal list counts.
std::string read_topology(FILE* in, topology* t) {
  char buf[200];
  // Reads one token; a null `want` accepts any token, otherwise the token must match it exactly.
  auto token = [&](const char* want) {
    return frame::read_token(in, buf, sizeof buf) == frame::read_status::ok &&
           (!want || !std::strcmp(buf, want));
  };
  // %n records how far sscanf parsed, so a trailing suffix is rejected, e.g. "70;16" passes and
  // "70;16x" fails.
  auto group = [&](int* v, int n) {
    if (!token(nullptr)) return false;
    int used = 0;
    int got = n == 2 ? std::sscanf(buf, "%d;%d%n", &v[0], &v[1], &used)
                     : std::sscanf(buf, "%d;%d;%d%n", &v[0], &v[1], &v[2], &used);
    return got == n && buf[used] == '\0';
  };
  // Appends `count` link numbers, each within 1..links, and then rejects duplicates by comparing
  // the vector's size with the size of a set built from it.
  auto numbers = [&](int count, std::vector<int>* out) {
    for (int k = 0; k < count; ++k) {
      char* end = nullptr;
      if (!token(nullptr)) return false;
      long v = std::strtol(buf, &end, 10);
      if (*end || v < 1 || v > t->links) return false;
      out->push_back(static_cast<int>(v));
    }
    return std::set<int>(out->begin(), out->end()).size() == out->size();
  };
  int head[2];
  // head[0] is the link count, at most 80; head[1] is the length of both the first list and the
  // last list.
  if (!token("topology:") || !group(head, 2) || head[0] < 1 || head[0] > 80) return "bad header";
  t->links = head[0];
  t->pre.resize(t->links + 1);
  t->post.resize(t->links + 1);
  for (int j = 1; j <= t->links; ++j) {
    int b[3];
    // Each block gives its link number in sequence, then its predecessor count, then its successor
    // count.
    if (!token("next_link") || !group(b, 3) || b[0] != j || b[1] < 0 || b[2] < 0 || b[1] > 80 || b[2] > 80)
      return "bad block " + std::to_string(j);
    if (!token("predecessors") || !numbers(b[1], &t->pre[j]) || !token("successors") ||
        !numbers(b[2], &t->post[j]))
      return "bad lists in block " + std::to_string(j);
  }
  if (!token("first_list:") || !numbers(head[1], &t->first_list) || !token("last_list:") ||
      !numbers(head[1], &t->last_list))
    return "bad first or last list";
  if (frame::read_token(in, buf, sizeof buf) != frame::read_status::end) return "text after the last list";
  auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  // Checks every pair of links, so x appears in y's predecessors exactly when y appears in x's
  // successors.
  for (int x = 1; x <= t->links; ++x)
    for (int y = 1; y <= t->links; ++y)
      if (has(t->pre[y], x) != has(t->post[x], y))
        return "lists of links " + std::to_string(x) + ", " + std::to_string(y) + " disagree";
  for (int l : t->first_list)
    if (!t->pre[l].empty() || has(t->last_list, l)) return "first link " + std::to_string(l) + " fed or last";
  for (int l : t->last_list)
    if (!t->post[l].empty()) return "last link " + std::to_string(l) + " feeds on";
  return "";
}

// dovrin's path search reaches a row only over successor lists, through no other last link, and
// within 10 links; it never pairs a first link s with the last link s - 1.
std::string check_rc_routes(const topology& t, const frames_read& f) {
  if (f.p.max_links != t.links) return "message and topology files differ in link count";
  auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  for (const auto& fr : f.paths)
    for (const auto& row : fr) {
      // A row may have at most 10 links, must begin at a first link and end at a last link, and
      // may not end on the link numbered one below its start.
      if (row.size() > 10 || !has(t.first_list, row.front()) || !has(t.last_list, row.back()) ||
          row.back() == row.front() - 1)
        return "row not between a first and a last link";
      for (size_t q = 1; q < row.size(); ++q)
        if (!has(t.post[row[q - 1]], row[q]) || (q + 1 < row.size() && has(t.last_list, row[q])))
          return "row not along successor lists";
    }
  return "";
}

// Runs `write` on a fresh temporary file and rewinds it for reading; the caller closes the file.
FILE* written(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  return f;
}

// Rewinds first, so it also works on a stream that has already been read.
std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::getc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

struct config {
  netgen::shape sh;
  int switches, es, frames, multicast;
  uint64_t seed;
};

const config tt_configs[] = {
    {netgen::shape::line, 4, 8, 2000, 0, 1},  // the baseline's network
    {netgen::shape::line, 4, 8, 2000, 25, 7}, {netgen::shape::ring, 6, 6, 500, 100, 3},
    {netgen::shape::tree, 7, 6, 300, 60, 5},  // 96 links, rows of 48 entries
    {netgen::shape::line, 1, 2, 10, 100, 2},  // rows of 2 entries, too few end systems to multicast
};

TEST(Netgen, TtFilesPassTheReaderAndCanBeScheduled) {
  for (const auto& c : tt_configs) {
    SCOPED_TRACE(std::to_string(c.switches) + "x" + std::to_string(c.es) + " multicast " +
                 std::to_string(c.multicast));
    netgen::network net;
    ASSERT_EQ(netgen::build_network(c.sh, c.switches, c.es, &net), "");
    auto frames = netgen::make_frames(net, c.frames, c.multicast, c.seed);
    FILE* in = written([&](FILE* out) { netgen::write_tt(out, net, frames, 4000, 1000); });
    frames_read f;
    EXPECT_EQ(read_frames(in, false, &f), "");
    std::fclose(in);
    EXPECT_EQ(f.p.max_number_frames, c.frames);
    EXPECT_EQ(check_schedulable_shape(f), "");
    EXPECT_EQ(check_routes(net, f), "");
    size_t multi = 0, split = 0;
    // multi counts frames with more than one row; split counts frames with at least one split row.
    for (size_t k = 0; k < f.paths.size(); ++k) multi += f.paths[k].size() > 1, split += !f.splits[k].empty();
    // When there is no multicast, or es times switches is under 3, every frame must have a single
    // row.
    if (c.multicast == 0 || c.es * c.switches < 3) {
      EXPECT_EQ(multi, 0u);
    }
    if (c.multicast == 100 && c.es * c.switches >= 3) {
      EXPECT_EQ(multi, f.paths.size());
    }
    if (c.multicast >= 25 && multi > 0) {
      // From 25 percent multicast upward, more than half of the multi-row frames must carry a
      // split row.
      EXPECT_GT(2 * split, multi);
    }
  }
}

TEST(Netgen, BaselineNetworkHeader) {
  netgen::network net;
  ASSERT_EQ(netgen::build_network(netgen::shape::line, 4, 8, &net), "");
  EXPECT_EQ(net.links, 70);
  FILE* in =
      written([&](FILE* out) { netgen::write_tt(out, net, netgen::make_frames(net, 2, 0, 1), 4000, 1000); });
  // The first 26 characters are the nine-field header line, its newline and the first character of
  // record 1.
  EXPECT_EQ(slurp(in).substr(0, 26), "2;4000;70;1;4;1000;0;0;0\n1");
  std::fclose(in);
}

TEST(Netgen, RcFilesPassTheReaders) {
  const config rc_configs[] = {
      {netgen::shape::ring, 4, 9, 200, 30, 1},  // 80 links, the limits
      {netgen::shape::tree, 6, 5, 150, 50, 4},
      {netgen::shape::line, 2, 1, 5, 0, 9},
  };
  for (const auto& c : rc_configs) {
    SCOPED_TRACE(std::to_string(c.switches) + "x" + std::to_string(c.es));
    netgen::network net;
    ASSERT_EQ(netgen::build_network(c.sh, c.switches, c.es, &net), "");
    auto frames = netgen::make_frames(net, c.frames, c.multicast, c.seed);
    FILE* top = written([&](FILE* out) { netgen::write_topology(out, net); });
    FILE* msg = written([&](FILE* out) { netgen::write_messages(out, net, frames, 4000, 1000); });
    topology t;
    frames_read f;
    EXPECT_EQ(read_topology(top, &t), "");
    EXPECT_EQ(read_frames(msg, true, &f), "");
    // The first list must hold switches times es entries.
    EXPECT_EQ(t.first_list.size(), static_cast<size_t>(c.switches * c.es));
    EXPECT_EQ(check_rc_routes(t, f), "");
    std::fclose(top);
    std::fclose(msg);
  }
}

TEST(Netgen, SameSeedSameNetwork) {
  netgen::network net;
  ASSERT_EQ(netgen::build_network(netgen::shape::ring, 4, 8, &net), "");
  // Renders a whole TT file for the given seed while the network stays fixed.
  auto text = [&](uint64_t seed) {
    FILE* f = written(
        [&](FILE* out) { netgen::write_tt(out, net, netgen::make_frames(net, 50, 30, seed), 4000, 9); });
    std::string s = slurp(f);
    std::fclose(f);
    return s;
  };
  EXPECT_EQ(text(11), text(11));
  // Different seeds must change the generated text.
  EXPECT_NE(text(11), text(12));
}

// The committed examples, generated or written by hand, must stay readable and schedulable.
TEST(Netgen, BundledExamplesAreWellFormed) {
  const struct {
    const char* tt;
    int frames;
  } tt_examples[] = {{"tt-small.txt", 5}, {"tt-2000.txt", 2000}};
  for (const auto& e : tt_examples) {
    SCOPED_TRACE(e.tt);
    // Opens the files from EXAMPLES_DIR rather than generating them, so the example files checked
    // in with the project are tested directly.
    FILE* in = std::fopen((std::string(EXAMPLES_DIR) + "/" + e.tt).c_str(), "r");
    ASSERT_NE(in, nullptr);
    frames_read f;
    EXPECT_EQ(read_frames(in, false, &f), "");
    std::fclose(in);
    EXPECT_EQ(f.p.max_number_frames, e.frames);
    EXPECT_EQ(check_schedulable_shape(f), "");
  }
  const struct {
    const char *top, *msg;
    int frames, links;
  } rc_examples[] = {{"rc-small.topology", "rc-small.messages", 4, 10},
                     {"rc-limits.topology", "rc-limits.messages", 200, 80}};
  for (const auto& e : rc_examples) {
    SCOPED_TRACE(e.msg);
    FILE* top = std::fopen((std::string(EXAMPLES_DIR) + "/" + e.top).c_str(), "r");
    FILE* msg = std::fopen((std::string(EXAMPLES_DIR) + "/" + e.msg).c_str(), "r");
    ASSERT_TRUE(top && msg);
    topology t;
    frames_read f;
    EXPECT_EQ(read_topology(top, &t), "");
    EXPECT_EQ(read_frames(msg, true, &f), "");
    EXPECT_EQ(check_rc_routes(t, f), "");
    EXPECT_EQ(f.p.max_number_frames, e.frames);
    EXPECT_EQ(t.links, e.links);
    std::fclose(top);
    std::fclose(msg);
  }
}

using test_support::run_result;

// Each bad command line must exit with status 1, write nothing to stdout, and print the expected
// first line on stderr.
TEST(Netgen, CommandLinesRefuseBadValues) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {GEN_TT, {"-n", "2001"}, "gen_tt: -n (frames) must be a number from 1 to 2000, not \"2001\""},
      {GEN_TT, {"-n", "12x"}, "gen_tt: -n (frames) must be a number from 1 to 2000, not \"12x\""},
      {GEN_TT, {"-m"}, "gen_tt: -m needs a value"},
      {GEN_TT, {"-q"}, "gen_tt: unknown option -q"},
      {GEN_TT, {"-t", "star"}, "gen_tt: -t must be line, ring or tree, not \"star\""},
      {GEN_TT, {"-s", "6", "-e", "8"}, "gen_tt: the network has 106 links, mirelo takes at most 100"},
      {GEN_TT, {"-t", "ring", "-s", "2"}, "gen_tt: a ring needs at least 3 switches"},
      {GEN_TT,
       {"-o", "/nonexistent/dir/x.txt"},
       "gen_tt: cannot open /nonexistent/dir/x.txt: No such file or directory"},
      {GEN_RC, {"-n", "201", "a", "b"}, "gen_rc: -n (frames) must be a number from 1 to 200, not \"201\""},
      {GEN_RC, {"-e", "10", "a", "b"}, "gen_rc: the network has 88 links, dovrin takes at most 80"},
      {GEN_RC, {"only_one"}, "gen_rc: give a topology file and a message file"},
  };
  const std::string dir = test_support::temp_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    run_result r = test_support::run_in(dir, c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the first stderr line is compared; any lines after it are ignored.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
  }
}

TEST(Netgen, CommandLinesWriteTheLibrarysFiles) {
  netgen::network net;
  ASSERT_EQ(netgen::build_network(netgen::shape::tree, 5, 3, &net), "");
  auto frames = netgen::make_frames(net, 20, 40, 77);
  const std::string dir = test_support::temp_dir();
  // The same options go to both programs; gen_rc also takes two file names, added below.
  const std::vector<std::string> options = {"-t", "tree", "-s", "5",  "-e", "3",   "-n", "20",
                                            "-m", "40",   "-r", "77", "-p", "900", "-x", "50"};
  run_result r = test_support::run_in(dir, GEN_TT, options);
  ASSERT_EQ(r.status, 0);
  // Builds the expected output with the library, using the same tree, seed, period and the value
  // passed with -x.
  FILE* want = written([&](FILE* out) { netgen::write_tt(out, net, frames, 900, 50); });
  EXPECT_EQ(r.out, slurp(want));
  std::fclose(want);
  // gen_tt prints one summary line to stderr, with the link count and the load of the busiest link
  // as the library computes it.
  EXPECT_EQ(r.err, "gen_tt: 20 frames, 38 links, busiest link carries " +
                       std::to_string(netgen::busiest_link_load(net, frames)) + " frames\n");

  std::vector<std::string> rc_args = options;
  rc_args.insert(rc_args.end(), {"top", "msg"});
  r = test_support::run_in(dir, GEN_RC, rc_args);
  ASSERT_EQ(r.status, 0);
  // On success gen_rc writes only its two files and prints nothing.
  EXPECT_EQ(r.out + r.err, "");
  for (auto [file, write] :
       {std::pair<std::string, std::function<void(FILE*)>>{
            "top", [&](FILE* out) { netgen::write_topology(out, net); }},
        {"msg", [&](FILE* out) { netgen::write_messages(out, net, frames, 900, 50); }}}) {
    // Each written file must match the library's output for the same network and frames byte for
    // byte.
    ASSERT_TRUE(test_support::file_exists(dir + "/" + file)) << file;
    FILE* expected = written(write);
    EXPECT_EQ(test_support::read_file(dir + "/" + file), slurp(expected)) << file;
    std::fclose(expected);
  }
}

}  // namespace
