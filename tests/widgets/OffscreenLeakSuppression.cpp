// Linked into the widget tests.
//
// Qt 5.15's offscreen platform plugin never deletes its screen, so every test
// with a QApplication ends in a leak report that is not ours. Only what that
// plugin allocates is suppressed; the plugin shows in the allocation stacks
// only with a full unwind, since Debian's Qt is built without frame pointers.

#if defined(__SANITIZE_ADDRESS__)
#define TARVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEL_ASAN 1
#endif
#endif

#ifdef TARVEL_ASAN
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif
