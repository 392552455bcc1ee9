// Every fuzz target halts on a finding of the undefined-behaviour sanitizer
// except those listed in ubsan.supp (see there). The build's checks stay
// recoverable (no -fno-sanitize-recover), since suppressions apply only to
// those.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" XYLOR_FUZZ_DIR "/ubsan.supp";
}
