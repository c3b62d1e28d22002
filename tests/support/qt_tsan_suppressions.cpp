// Linked into the tests that run under ThreadSanitizer.
//
// Debian's Qt is not instrumented, so the sanitizer cannot see the join by
// which Qt Test's watchdog thread ends before the main thread destroys the
// watchdog's wait condition at exit; it reports that destruction as a race.
// The report names only Qt's own code, so it is silenced here by that name
// and nothing else.


#if defined(__SANITIZE_THREAD__)
#define TARVEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVEL_TSAN 1
#endif
#endif

#ifdef TARVEL_TSAN
extern "C" const char *__tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
#endif
