// The topology file: link blocks with their predecessor and successor lists, then the first
// and last lists.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "dovrin.h"

namespace dovrin {

namespace {

// One list entry. A value beyond int is clamped so that the range check refuses it.
bool read_entry(FILE* in, int* value) {
  long v = 0;
  // Any status other than ok, including end of file or a non-number, counts as unreadable, and
  // *value is then left unwritten.
  if (frame::read_long(in, &v) != frame::number_status::ok) return false;
  *value = frame::clamp_int(v);
  return true;
}

bool keyword(FILE* in, char* token, const char* expected, FILE* echo) {
  // Only a too-long token fails. Any other status, including a mismatched keyword or end of file,
  // lets reading go on.
  return frame::check_keyword(in, token, token_size, expected, echo) != frame::read_status::too_long;
}

// A keyword token too long for the buffer ends the read.
int refuse_long_token(FILE* in, const char* where) {
  return refuse(in, "EXIT_FAILURE %s: token of %d characters or more\n", where, token_size);
}

// Reads a first or last list into `marks`; `name` is "first" or "last".
int read_end_list(FILE* in, state& st, int* marks, const char* name) {
  // Both the first and the last list hold number_first entries, the single list count of the
  // header.
  for (int k = 1; k <= st.number_first; ++k) {
    int n = 0;
    if (!read_entry(in, &n))
      return refuse(in, "EXIT_FAILURE in the %s list: entry %d cannot be read\n", name, k);
    // Entries are checked against link_limit here, and check_topology_links later checks them
    // against max_links. A repeated entry just marks the same link again.
    if (n < 1 || n > link_limit)
      return refuse(in, "EXIT_FAILURE in the %s list: %d is not a link of 1..%d\n", name, n, link_limit);
    marks[n] = 1;
    std::printf("%d ", n);
  }
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int parse_topology_file(state& st, const char* file_name) {
  for (int j = 0; j <= link_limit; ++j) {
    for (int k = 0; k <= link_limit; ++k) st.link_pre[j][k] = st.link_post[j][k] = 0;
    st.first[j] = st.last[j] = 0;
    // post_index holds one past a link's last successor, so 1 means no successors.
    st.post_index[j] = 1;
  }
  st.max_links = st.number_first = st.topology_links = 0;

  FILE* in = std::fopen(file_name, "r");
  if (!in) {
    std::fputs("Error, file not found \n", stdout);
    return 1;
  }
  std::fputs("Process file \n  --> start\n", stdout);

  char token[token_size] = "";
  if (!keyword(in, token, "topology:", stderr)) return refuse_long_token(in, "in the topology header");
  long counts[2] = {0, 0};
  // read_fields returns how many of the two counts it read. They are echoed before that is
  // checked, so a failed read still shows what the fields hold.
  int got = frame::read_fields(in, counts, 2);
  st.max_links = frame::clamp_int(counts[0]);
  st.number_first = frame::clamp_int(counts[1]);
  std::fprintf(stderr, "read >> maxlinks: %d, numberfirst: %d\n", st.max_links, st.number_first);
  if (got != 2) return refuse(in, "EXIT_FAILURE in the topology header: the two counts cannot be read\n");
  // A negative count would read no link block and leave the blocks in the file unread.
  if (refuse_negative(in, st.max_links, "EXIT_FAILURE in the topology header: link count")) return 1;
  if (st.max_links > link_limit)
    return refuse(in, "EXIT_FAILURE in the topology header: %d links exceed the limit of %d\n", st.max_links,
                  link_limit);
  if (st.number_first > link_limit)
    return refuse(in, "EXIT_FAILURE in the topology header: lists of %d entries exceed the limit of %d\n",
                  st.number_first, link_limit);
  if (refuse_negative(in, st.number_first, "EXIT_FAILURE in the topology header: list count")) return 1;

  long link_number = 0;  // kept from block to block, as an unreadable number leaves it
  for (int j = 1; j <= st.max_links; ++j) {
    if (!keyword(in, token, "next_link", stderr))
      return refuse(in, "EXIT_FAILURE at link %d: token of %d characters or more\n", j, token_size);
    // block[0] starts at the previous link number, so an unreadable number leaves j - 1 there and
    // the check below refuses; at j = 2 it holds 1.
    long block[3] = {link_number, 0, 0};  // the link number, the predecessor and successor counts
    got = frame::read_fields(in, block, 3);
    link_number = block[0];
    int p = frame::clamp_int(block[1]), s = frame::clamp_int(block[2]);
    std::fprintf(stderr, "%d;%d;%d\n", frame::clamp_int(link_number), p, s);
    // Blocks must come numbered 1, 2, 3 and so on in order. got below 1 means even the number was
    // unreadable.
    if (got < 1 || link_number != j) return refuse(in, "EXIT_FAILURE at link %d\n", j);
    if (got < 3) return refuse(in, "EXIT_FAILURE at link %d: the list counts cannot be read\n", j);
    if (p > link_limit)
      return refuse(in, "EXIT_FAILURE at link %d: %d predecessors exceed the limit of %d\n", j, p,
                    link_limit);
    if (s > link_limit)
      return refuse(in, "EXIT_FAILURE at link %d: %d successors exceed the limit of %d\n", j, s, link_limit);
    if (refuse_negative(in, p, "EXIT_FAILURE at link %d: predecessor count", j) ||
        refuse_negative(in, s, "EXIT_FAILURE at link %d: successor count", j))
      return 1;
    // topology_links counts only blocks whose counts passed every check. check_topology_links
    // looks at no block past it.
    st.topology_links = j;

    if (!keyword(in, token, "predecessors", stderr))
      return refuse(in, "EXIT_FAILURE at link %d: token of %d characters or more\n", j, token_size);
    for (int k = 1; k <= p; ++k) {
      int v = 0;
      if (!read_entry(in, &v))
        return refuse(in, "EXIT_FAILURE at link %d: predecessor %d cannot be read\n", j, k);
      if (v < 1 || v > link_limit)
        return refuse(in, "EXIT_FAILURE at link %d: predecessor %d is not a link of 1..%d\n", j, v,
                      link_limit);
      st.link_pre[j][k] = v;
      std::fprintf(stderr, "%d ", v);
    }
    std::fputc('\n', stderr);

    if (!keyword(in, token, "successors", stderr))
      return refuse(in, "EXIT_FAILURE at link %d: token of %d characters or more\n", j, token_size);
    for (int k = 1; k <= s; ++k) {
      int v = 0;
      if (!read_entry(in, &v))
        return refuse(in, "EXIT_FAILURE at link %d: successor %d cannot be read\n", j, k);
      if (v < 1 || v > link_limit)
        return refuse(in, "EXIT_FAILURE at link %d: successor %d is not a link of 1..%d\n", j, v, link_limit);
      st.link_post[j][k] = v;
      std::fprintf(stderr, "%d %d ", v, st.link_post[j][k]);
    }
    // For s = 3 successors in positions 1 to 3, post_index is 4.
    st.post_index[j] = s > 0 ? s + 1 : 1;
    std::fputc('\n', stderr);
  }

  // The first and last lists are echoed to standard output, while the link blocks went to standard
  // error.
  if (!keyword(in, token, "first_list:", stdout)) return refuse_long_token(in, "in the first list");
  if (read_end_list(in, st, st.first, "first")) return 1;
  if (!keyword(in, token, "last_list:", stdout)) return refuse_long_token(in, "in the last list");
  if (read_end_list(in, st, st.last, "last")) return 1;
  std::fclose(in);
  return 0;
}

int check_topology_links(const state& st) {
  const int links = st.max_links;
  // The lists of links beyond the message file's count are never read.
  const int used = std::min(st.topology_links, links);
  for (int j = 1; j <= used; ++j) {
    // Predecessors are walked up to the first 0, which ends the list since stored entries are at
    // least 1. Successors are walked up to post_index.
    for (int k = 1; k <= link_limit && st.link_pre[j][k] != 0; ++k)
      if (st.link_pre[j][k] > links) {
        std::fprintf(stderr, "EXIT_FAILURE at link %d: predecessor %d is not a link of 1..%d\n", j,
                     st.link_pre[j][k], links);
        return 1;
      }
    for (int k = 1; k < st.post_index[j]; ++k)
      if (st.link_post[j][k] > links) {
        std::fprintf(stderr, "EXIT_FAILURE at link %d: successor %d is not a link of 1..%d\n", j,
                     st.link_post[j][k], links);
        return 1;
      }
  }
  // Links above the final count must be in neither list. The max keeps the start at 1 or above
  // when the count is 0 or less. A link in both lists is reported as first.
  for (int n = std::max(links + 1, 1); n <= link_limit; ++n) {
    const char* list = st.first[n] ? "first" : st.last[n] ? "last" : nullptr;
    if (list) {
      std::fprintf(stderr, "EXIT_FAILURE in the %s list: %d is not a link of 1..%d\n", list, n, links);
      return 1;
    }
  }
  return 0;
}

}  // namespace dovrin
