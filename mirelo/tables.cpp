#include "mirelo.h"
#include "run.h"

namespace mirelo {

// Fresh zero pages, untouched until written: only the parts of the tables that a run uses
// become resident.
tables_ptr new_tables() { return tables_ptr(static_cast<tables*>(run::map_tables(sizeof(tables)))); }

void tables_deleter::operator()(tables* t) const {
  if (!t) return;
  if (t->ctx) run::delete_context(t->ctx);
  if (t->hFile) std::fclose(t->hFile);
  run::unmap_tables(t, sizeof(tables));
}

}  // namespace mirelo
