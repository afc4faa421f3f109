// How the gnuplot scripts name the data files they plot.
#pragma once

#include <cstdio>

namespace run {

// Writes `name` to the script as gnuplot reads it back unchanged and without running
// anything. Inside double quotes gnuplot runs a command in backquotes, reads escapes after
// a backslash, and ends the name at a double quote: a name holding one of these is written
// in single quotes, which take every character as written but the single quote, doubled.
// Every other name stays in double quotes, as the scripts have always named it.
void put_plot_name(FILE* out, const char* name);

}  // namespace run
