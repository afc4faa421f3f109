#include "smt.h"

#include <gtest/gtest.h>

TEST(Smt, SmokeSatUnsat) {
  smt::context* ctx = smt::mk_context();
  smt::type ynat = smt::mk_type(ctx, "int");
  smt::decl dx = smt::mk_var_decl(ctx, "x", ynat);
  smt::term x = smt::mk_var_from_decl(ctx, dx);
  smt::assert_formula(ctx, smt::mk_gt(ctx, x, smt::mk_num(ctx, 3)));
  EXPECT_EQ(smt::check(ctx), 1);
  long v = -1;
  EXPECT_EQ(smt::get_int_value(smt::get_model(ctx), dx, &v), 1);
  EXPECT_GT(v, 3);
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_lt(ctx, x, smt::mk_num(ctx, 2)));
  EXPECT_EQ(smt::check(ctx), -1);
  smt::pop(ctx);
  EXPECT_EQ(smt::check(ctx), 1);
  smt::del_context(ctx);
}
