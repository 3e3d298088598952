// PortAudio's ALSA host and the ALSA plugins it loads keep some memory to the end of the process (some in
// plugins already unloaded, whose frames show as unknown): full stacks show where it comes from, and those
// libraries' own allocations are not reported as leaks of ours.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libportaudio.so\nleak:libasound.so\n";
}
