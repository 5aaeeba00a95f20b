// Default run-time options for the sanitizers, read by their run-times at
// start-up. Options given in the environment still apply on top of these.
// Each hook is only looked up by the run-time it belongs to, so defining all
// of them in every instrumented build is harmless.

extern "C" {

const char* __tsan_default_options() {
  // A data race is a failure like any other, so the first report ends the
  // program with a non-zero status.
  return "halt_on_error=1:exitcode=66:second_deadlock_stack=1";
}

const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:"
         "strict_init_order=1:check_initialization_order=1";
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

}  // extern "C"
