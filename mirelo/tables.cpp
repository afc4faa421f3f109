#include <cstdlib>

#include "mirelo.h"

namespace mirelo {

// calloc hands out fresh zero pages without touching them, so only the parts of the tables
// that a run uses become resident.
tables_ptr new_tables() { return tables_ptr(static_cast<tables*>(std::calloc(1, sizeof(tables)))); }

void tables_deleter::operator()(tables* t) const {
  if (!t) return;
  if (t->ctx) run::delete_context(t->ctx);
  if (t->hFile) std::fclose(t->hFile);
  std::free(t);
}

}  // namespace mirelo
