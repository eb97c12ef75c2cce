// The sanitizer runtimes' defaults in the `make asan` build: a report halts
// the process with a status of its own (86). An analysis child's parent passes
// that on as an ordinary failure, so the tests also run the child directly,
// and point ASan's log_path at a folder they check afterwards.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "halt_on_error=1:exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1";
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86";
}
