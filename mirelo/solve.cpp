// The window loop: frames go to the solver feed_size at a time; each solved window is
// pinned and closed off by a backtracking level, and a failed window reaches back by
// closing levels until it is solved or can grow no further.
#include <unistd.h>

#include <ctime>

#include "mirelo.h"

namespace mirelo {

namespace {

// Last position of the window that starts at `head`; the frames after the last full
// window form one shorter window, so that none is left unscheduled.
int window_end(int head, int feed_size, int number_frames) {
  return feed_size - 1 > number_frames - head ? number_frames : head + feed_size - 1;
}

void generate_window(tables* t, const window_loop& w) {
  const int head = w.head, tail = w.tail;
  std::fprintf(stderr, "generating contention-free head: %d tail: %d\n  --> start \n", head, tail);
  for (int link = 1; link <= t->max_links; ++link) {
    std::fprintf(stderr, "link %d\n", link);
    mk_contention_free_link(t, head, tail, link);
  }
  std::fputs("  --> finished \n\n", stderr);
  std::fprintf(stderr, "generating path-dependent head: %d tail: %d\n  --> start \n", head, tail);
  mk_path_dependent(t, head, tail);
  std::fputs("  --> finished \n\n", stderr);
  std::fprintf(stderr, "generating switch-memory head: %d tail: %d\n  --> start \n", head, tail);
  mk_switch_memory(t, head, tail);
  std::fputs("  --> finished \n\n", stderr);
  if (w.dispatch) {
    std::fprintf(stderr, "generating simultaneous-dispatch head: %d tail:%d\n  --> start \n", head, tail);
    mk_simultaneous_dispatch(t, head, tail);
    std::fputs("  --> finished \n\n", stderr);
  }
}

void read_back(tables* t, int head, int tail) {
  for (int i = head; i <= tail; ++i) {
    const int m = t->rand_msgs[i];
    for (int j = 1; j <= t->max_links; ++j) {
      if (!t->b_frame[m][j]) continue;
      t->offset[m][j] = 0;
      smt::get_int_value(t->model, t->y_offset_decl[m][j], &t->offset[m][j]);
    }
  }
}

}  // namespace

int run_window_loop(tables* t, window_loop* w) {
  const std::time_t start = run::print_clock(w->check_start_time);

  const int n = t->max_number_frames;
  w->head = 1;
  w->tail = window_end(1, w->feed_size, n);
  w->bt_start = 1;
  w->bt_ptr = 1;
  w->bt_count = 0;
  w->max_bt_ctr = 0;
  w->finished_code = 0;

  while (w->head <= n) {
    std::printf("==== head: %d, tail: %d ====\n", w->head, w->tail);
    generate_window(t, *w);
    if (w->abort_armed) alarm(static_cast<unsigned>(w->abort_seconds));
    w->finished_code = 0;
    if (w->check(t->ctx) == 1) {
      w->finished_code = 1;
      std::fputs(" --> done\n", stderr);
      t->model = smt::get_model(t->ctx);
    }
    // A check cut short by the alarm ends the run, whatever it returned.
    if (run::timeout) {
      std::fprintf(stderr, "aborted after %d seconds\n", w->abort_seconds);
      return 1;
    }

    if (w->finished_code == 1) {
      read_back(t, w->head, w->tail);
      place_hard(t, w->head, w->tail);
      smt::push(t->ctx);
      t->tail_stack[w->bt_ptr] = w->tail;
      std::printf("(push) bt_start: %d, head: %d, tail: %d, bt_ptr: %d stack: %d, ", w->bt_start, w->head,
                  w->tail, w->bt_ptr, t->tail_stack[w->bt_ptr]);
      w->bt_ptr += 1;
      std::printf("bt_ptr new: %d\n", w->bt_ptr);
      w->bt_start = 1;
      w->head = w->tail + 1;
      w->tail = window_end(w->head, w->feed_size, n);
      continue;
    }

    // A first failure closes the level of its own constraints and the one before it; a
    // further failure closes one more level. The base level is never undone.
    const int levels_needed = w->bt_start == 1 ? 2 : 1;
    if (w->tail - w->head > max_window_spread || w->bt_ptr - 1 < levels_needed) {
      std::fputs("TT schedule unsuccessful\n", stdout);
      return 1;
    }
    if (w->bt_start == 1) {
      smt::pop(t->ctx);
      w->bt_ptr -= 1;
      t->tail_stack[w->bt_ptr] = 0;
      w->bt_count += 1;
    }
    smt::pop(t->ctx);
    w->bt_ptr -= 1;
    w->head = t->tail_stack[w->bt_ptr] + 1;
    std::printf("(pop) bt_start: %d, head: %d, tail: %d, bt_ptr: %d stack: %d\n", w->bt_start, w->head,
                w->tail, w->bt_ptr, t->tail_stack[w->bt_ptr]);
    t->tail_stack[w->bt_ptr] = 0;
    w->bt_start += 1;
  }

  const std::time_t end = run::print_clock(w->check_end_time);
  w->schedule_synthesis_time = std::difftime(end, start);
  return 0;
}

}  // namespace mirelo
