// Run-time options of every sanitized program of ours.
//
// GCC 12's sanitizer runtime guesses the extent of a thread-local block that a library loaded
// with dlopen gets from the allocator: when the block starts 16 bytes into a page it takes the
// allocator's own chunk header for an old glibc header, and LeakSanitizer later scans a range
// read from it and dies in its tracer at exit ("Tracer caught signal 11"). Where a block lands
// depends on everything the process allocated before, so the failure came and went with paths
// and environment. Our programs load the component library (which keeps its last registration
// error per thread) with dlopen, so they do without that guess; the blocks are then simply not
// scanned for pointers, which no leak of ours hides behind.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
