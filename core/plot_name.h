// How the gnuplot scripts name the data files they plot.
#pragma once

#include <cstdio>

namespace run {

// Writes `name` to the script as gnuplot reads it back unchanged and without running
// anything. Inside double quotes gnuplot runs a command in backquotes, reads escapes after
// a backslash, and ends the name at a double quote: a name holding one of these is written
// in single quotes, which take every character as written but the single quote, doubled.
// A line end would end the command in either quotes, and the next line would run as a
// command of its own: it is joined in as "\n" between the single-quoted pieces. Every other
// name stays in double quotes, as the scripts have always named it; one that begins with
// '<', which gnuplot would run as a shell command, is named from "./".
void put_plot_name(FILE* out, const char* name);

}  // namespace run
