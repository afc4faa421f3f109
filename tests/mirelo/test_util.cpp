#include "test_util.h"

namespace mirelo_test {

void tables_deleter::operator()(mirelo::tables* t) const {
  if (t && t->ctx) smt::del_context(t->ctx);
  mirelo::free_tables(t);
}

tables_ptr fresh_tables() { return tables_ptr(mirelo::new_tables()); }

}  // namespace mirelo_test
