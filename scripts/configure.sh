# The build configurations that the scripts share; sourced by them, not run.
#   build/       the programs as shipped: the default compiler, RelWithDebInfo, warnings as errors;
#   build-asan/  clang under AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors,
#                with the readers' libFuzzer targets.
# A new folder uses Ninja; one configured before keeps its generator.

fuzz_targets=(mirelo_input_fuzz dovrin_topology_fuzz dovrin_messages_fuzz)

generator_for() {
  if [ ! -f "$1/CMakeCache.txt" ]; then echo "-GNinja"; fi
}

configure_build() {
  # shellcheck disable=SC2046  # no generator word for a folder configured before
  cmake -S . -B build $(generator_for build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
}

configure_asan() {
  # shellcheck disable=SC2046
  cmake -S . -B build-asan $(generator_for build-asan) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DWERROR=ON -DSANITIZE=ON -DFUZZ=ON >/dev/null
}
