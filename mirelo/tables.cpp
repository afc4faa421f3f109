#include <cstdlib>

#include "mirelo.h"

namespace mirelo {

// calloc hands out fresh zero pages without touching them, so only the parts of the tables
// that a run uses become resident.
tables* new_tables() { return static_cast<tables*>(std::calloc(1, sizeof(tables))); }

void free_tables(tables* t) {
  if (!t) return;
  if (t->hFile) std::fclose(t->hFile);
  std::free(t);
}

}  // namespace mirelo
