// Counting before Z3: a normal context refutes a check itself where the refutation is a
// matter of counting, which Z3's search can take exponential time to find (more variables
// that must pairwise differ than values left for them: the pigeonhole).
// 1. The live atoms that compare two free variables, x - y <= k (also written with <, >=,
//    > or =), tighten the variables' bounds to a fixpoint; a bound never rests on an
//    excluded value. The tightened bounds are kept on the trail, so that a pop gives them
//    back. A domain that becomes empty refutes the check.
// 2. The live disequalities x != y between free variables make a graph; each complete
//    component (elsewhere greedy cliques) is a group of pairwise different variables. When
//    the members of a group whose domains lie inside some interval outnumber the values of
//    that interval that are not excluded for all of them, the check is refuted (Hall).
// Nothing else is concluded: a check that is not refuted goes to Z3 as before, without
// the tightened bounds, so that Z3's models stay what they were.
#include <algorithm>
#include <numeric>

#include "context.h"

namespace smt {

namespace {

constexpr int kWalkBudget = 64;  // nodes read per atom: longer ones are no differences

// One variable in the counting of a check: its bounds as they tighten, and its excluded
// values sorted once they are needed.
struct local_var {
  int32_t v;
  int64_t lo, hi;  // kNoLo / kNoHi when open
  std::vector<int64_t> holes;
  bool holes_ready = false;
  bool queued = false;
};

struct diff_edge {
  uint32_t x, y;  // x - y <= k
  int64_t k;
};

struct counting {
  context* ctx;
  std::vector<local_var> vars;
  std::vector<diff_edge> edges;
  std::vector<std::pair<uint32_t, uint32_t>> apart;  // x != y, first < second
};

uint32_t local_of(counting* c, int32_t v) {
  std::vector<int32_t>& local = c->ctx->derived.local;
  if (local[v] < 0) {
    const var_state& s = c->ctx->derived.vs[v];
    local[v] = static_cast<int32_t>(c->vars.size());
    c->vars.push_back(
        local_var{v, std::max(s.lo, s.implied_lo), std::min(s.hi, s.implied_hi), {}, false, false});
  }
  return static_cast<uint32_t>(local[v]);
}

// Reads one live atom as difference edges or a disequality between two free variables.
void read_atom(counting* c, term f) {
  atom_form af;
  if (!atom_normal_form(c->ctx, f, kWalkBudget, &af)) return;
  int32_t x = 0, y = 0;  // coefficients +1 and -1
  int n = 0;
  for (int i = 0; i < af.n; ++i) {
    if (af.coef[i] == 0) continue;
    ++n;
    if (af.coef[i] == 1)
      x = af.var[i];
    else if (af.coef[i] == -1)
      y = af.var[i];
  }
  if (n != 2 || x == 0 || y == 0) return;
  // x - y + b kind 0
  __int128 b = af.constant;
  if (b > kMagnitude || b < -kMagnitude) return;
  // The variables take their places in the counting in the order that the atom names them.
  for (int i = 0; i < af.n; ++i)
    if (af.coef[i] != 0) local_of(c, af.var[i]);
  uint32_t lx = local_of(c, x), ly = local_of(c, y);
  auto edge = [&](uint32_t p, uint32_t q, __int128 k) {
    c->edges.push_back(diff_edge{p, q, static_cast<int64_t>(k)});
  };
  switch (af.kind) {
    case cmp::le:
      edge(lx, ly, -b);
      break;
    case cmp::eq:
      edge(lx, ly, -b);
      edge(ly, lx, b);
      break;
    case cmp::ne:  // only x != y makes two variables of a group
      if (b == 0) c->apart.emplace_back(std::min(lx, ly), std::max(lx, ly));
      break;
  }
}

const std::vector<int64_t>& holes_of(counting* c, local_var& x) {
  if (!x.holes_ready) {
    x.holes = c->ctx->derived.vs[x.v].excluded;
    std::sort(x.holes.begin(), x.holes.end());
    x.holes.erase(std::unique(x.holes.begin(), x.holes.end()), x.holes.end());
    x.holes_ready = true;
  }
  return x.holes;
}

bool is_hole(counting* c, local_var& x, int64_t value) {
  if (x.holes_ready) return std::binary_search(x.holes.begin(), x.holes.end(), value);
  const std::vector<int64_t>& e = c->ctx->derived.vs[x.v].excluded;
  return std::find(e.begin(), e.end(), value) != e.end();
}

// Moves finite bounds off excluded values (within the guard); false when the domain is empty.
bool settle_bounds(counting* c, local_var& x) {
  if (x.lo != kNoLo && x.lo < kMagnitude && is_hole(c, x, x.lo)) {
    const std::vector<int64_t>& h = holes_of(c, x);
    for (auto it = std::lower_bound(h.begin(), h.end(), x.lo);
         it != h.end() && *it == x.lo && x.lo < kMagnitude; ++it)
      ++x.lo;
  }
  if (x.hi != kNoHi && x.hi > -kMagnitude && is_hole(c, x, x.hi)) {
    const std::vector<int64_t>& h = holes_of(c, x);
    auto it = std::upper_bound(h.begin(), h.end(), x.hi);
    while (it != h.begin() && *(it - 1) == x.hi && x.hi > -kMagnitude) --it, --x.hi;
  }
  return x.lo == kNoLo || x.hi == kNoHi || x.lo <= x.hi;
}

// Tightens one bound of x to `bound` when that is tighter and within the guard; false when
// the domain becomes empty. *moved tells whether the bound changed.
bool raise_lo(counting* c, local_var& x, __int128 bound, bool* moved) {
  if (x.hi != kNoHi && bound > x.hi) return false;
  if (bound <= x.lo || bound > kMagnitude || bound < -kMagnitude) return true;
  x.lo = static_cast<int64_t>(bound);
  *moved = true;
  return settle_bounds(c, x);
}

bool lower_hi(counting* c, local_var& x, __int128 bound, bool* moved) {
  if (x.lo != kNoLo && bound < x.lo) return false;
  if (bound >= x.hi || bound > kMagnitude || bound < -kMagnitude) return true;
  x.hi = static_cast<int64_t>(bound);
  *moved = true;
  return settle_bounds(c, x);
}

// Relaxes the difference edges over the bounds, a variable at a time from a queue of those
// whose bounds moved. A budget keeps a cycle that creeps down a wide domain from running
// long; the bounds reached by then are implied all the same. False on an empty domain.
bool propagate_bounds(counting* c) {
  const size_t n = c->vars.size();
  std::vector<uint32_t> first(n + 1, 0), incident(2 * c->edges.size());
  for (const diff_edge& e : c->edges) ++first[e.x + 1], ++first[e.y + 1];
  std::partial_sum(first.begin(), first.end(), first.begin());
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  for (uint32_t i = 0; i < c->edges.size(); ++i) {
    incident[fill[c->edges[i].x]++] = i;
    incident[fill[c->edges[i].y]++] = i;
  }
  std::vector<uint32_t> queue;
  for (uint32_t a = 0; a < n; ++a) {
    if (!settle_bounds(c, c->vars[a])) return false;
    if (first[a] != first[a + 1]) {
      queue.push_back(a);
      c->vars[a].queued = true;
    }
  }
  size_t budget = 16 * (c->edges.size() + n) + 64;
  auto touch = [&](uint32_t a) {
    if (!c->vars[a].queued) {
      c->vars[a].queued = true;
      queue.push_back(a);
    }
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t a = queue[head];
    c->vars[a].queued = false;
    for (uint32_t i = first[a]; i < first[a + 1]; ++i) {
      if (budget-- == 0) return true;
      const diff_edge& e = c->edges[incident[i]];
      local_var &x = c->vars[e.x], &y = c->vars[e.y];
      bool moved = false;
      if (y.hi != kNoHi && !lower_hi(c, x, static_cast<__int128>(y.hi) + e.k, &moved)) return false;
      if (moved) touch(e.x);
      moved = false;
      if (x.lo != kNoLo && !raise_lo(c, y, static_cast<__int128>(x.lo) - e.k, &moved)) return false;
      if (moved) touch(e.y);
    }
  }
  return true;
}

// Keeps the bounds that moved in the derived state, on the trail.
void keep_bounds(counting* c) {
  for (const local_var& x : c->vars) {
    var_state& s = c->ctx->derived.vs[x.v];
    if (x.lo > std::max(s.lo, s.implied_lo)) {
      record(c->ctx, undo::implied_lo, x.v, s.implied_lo);
      s.implied_lo = x.lo;
    }
    if (x.hi < std::min(s.hi, s.implied_hi)) {
      record(c->ctx, undo::implied_hi, x.v, s.implied_hi);
      s.implied_hi = x.hi;
    }
  }
}

// Hall's condition over intervals for one group of pairwise different variables: true when
// the members whose domains lie inside [a, b] outnumber the values of [a, b] that are not
// excluded for every member.
bool hall_violated(counting* c, std::vector<uint32_t> group) {
  group.erase(std::remove_if(group.begin(), group.end(),
                             [&](uint32_t a) { return c->vars[a].lo == kNoLo || c->vars[a].hi == kNoHi; }),
              group.end());
  const size_t k = group.size();
  if (k < 2) return false;
  // A member's domain holds at least its width less its excluded values. When every member
  // holds k values or more, no interval can hold more members than values.
  bool tight = false;
  for (uint32_t a : group) {
    const local_var& x = c->vars[a];
    __int128 size = static_cast<__int128>(x.hi) - x.lo + 1 - c->ctx->derived.vs[x.v].excluded.size();
    if (size < static_cast<__int128>(k)) tight = true;
  }
  if (!tight) return false;
  std::vector<int64_t> common = holes_of(c, c->vars[group[0]]), both;
  for (size_t i = 1; i < k && !common.empty(); ++i) {
    const std::vector<int64_t>& h = holes_of(c, c->vars[group[i]]);
    both.clear();
    std::set_intersection(common.begin(), common.end(), h.begin(), h.end(), std::back_inserter(both));
    common.swap(both);
  }
  std::sort(group.begin(), group.end(),
            [&](uint32_t p, uint32_t q) { return c->vars[p].hi < c->vars[q].hi; });
  std::vector<int64_t> starts;
  for (uint32_t a : group) starts.push_back(c->vars[a].lo);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (int64_t from : starts) {
    size_t inside = 0;
    auto common_from = std::lower_bound(common.begin(), common.end(), from);
    for (uint32_t a : group) {
      const local_var& x = c->vars[a];
      if (x.lo < from) continue;
      ++inside;
      auto common_to = std::upper_bound(common_from, common.end(), x.hi);
      __int128 values = static_cast<__int128>(x.hi) - from + 1 - (common_to - common_from);
      if (static_cast<__int128>(inside) > values) return true;
    }
  }
  return false;
}

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

constexpr size_t kGreedyLimit = 256;  // larger components that are not complete are left to Z3

// Greedy cliques of a component that is not complete, each started from a member that no
// clique holds yet and grown by its neighbours of highest degree first.
bool cliques_violate(counting* c, const std::vector<uint32_t>& members) {
  const size_t k = members.size();
  std::vector<uint32_t> index(c->vars.size(), 0);
  for (uint32_t i = 0; i < k; ++i) index[members[i]] = i;
  std::vector<char> adjacent(k * k, 0);
  std::vector<uint32_t> degree(k, 0);
  for (const auto& [p, q] : c->apart) {
    uint32_t i = index[p], j = index[q];
    if (members[i] != p) continue;  // a pair of another component
    adjacent[i * k + j] = adjacent[j * k + i] = 1;
    ++degree[i], ++degree[j];
  }
  std::vector<uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](uint32_t p, uint32_t q) { return degree[p] > degree[q]; });
  std::vector<char> covered(k, 0);
  for (uint32_t start : order) {
    if (covered[start]) continue;
    std::vector<uint32_t> clique{start};
    for (uint32_t u : order)
      if (u != start &&
          std::all_of(clique.begin(), clique.end(), [&](uint32_t w) { return adjacent[u * k + w]; }))
        clique.push_back(u);
    std::vector<uint32_t> group;
    for (uint32_t i : clique) covered[i] = 1, group.push_back(members[i]);
    if (group.size() >= 2 && hall_violated(c, group)) return true;
  }
  return false;
}

// The groups of pairwise different variables, each given to the Hall check.
bool groups_violate(counting* c) {
  if (c->apart.empty()) return false;
  std::sort(c->apart.begin(), c->apart.end());
  c->apart.erase(std::unique(c->apart.begin(), c->apart.end()), c->apart.end());
  const uint32_t n = static_cast<uint32_t>(c->vars.size());
  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& [p, q] : c->apart) parent[find_root(parent, p)] = find_root(parent, q);
  std::vector<std::vector<uint32_t>> members(n);
  std::vector<size_t> pairs(n, 0);
  for (uint32_t a = 0; a < n; ++a) members[find_root(parent, a)].push_back(a);
  for (const auto& [p, q] : c->apart) ++pairs[find_root(parent, p)];
  for (uint32_t r = 0; r < n; ++r) {
    const size_t k = members[r].size();
    if (k < 2) continue;
    if (pairs[r] == k * (k - 1) / 2) {
      if (hall_violated(c, members[r])) return true;
    } else if (k <= kGreedyLimit && cliques_violate(c, members[r])) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool refuted_by_counting(context* ctx) {
  if (ctx->pass_through || is_inconsistent(ctx) || ctx->derived.live.empty()) return false;
  counting c{ctx, {}, {}, {}};
  if (ctx->derived.local.size() < ctx->derived.vs.size())
    ctx->derived.local.resize(ctx->derived.vs.size(), -1);
  for (uint32_t k : ctx->derived.live) read_atom(&c, ctx->derived.constraints[k].formula);
  bool refuted = !propagate_bounds(&c);
  if (!refuted) {
    keep_bounds(&c);
    refuted = groups_violate(&c);
  }
  for (const local_var& x : c.vars) ctx->derived.local[x.v] = -1;
  return refuted;
}

}  // namespace smt
