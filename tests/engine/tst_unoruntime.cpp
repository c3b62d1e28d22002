#include "EngineStandIn.h"

#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

// LibreOffice's runtime keeps the type managers it asks for type
// descriptions in one process-wide list that it does not lock. An engine's
// type library registers one there and dropping it revokes it; two engines
// doing so at once corrupt the list, and the process crashes when the
// engines of a batch quit together. This test stands between the runtime's
// callers and that list: each change of the list is held for a while, so
// that a second change made meanwhile, by another engine's thread, shows.
namespace {

using Callback = void (*)();
using Change = void (*)(void *, Callback);

std::mutex changesMutex;
std::condition_variable changeArrived;
int changes = 0;
int changing = 0;
bool overlapped = false;
std::chrono::milliseconds holdFor{0};

void watched(const char *name, void *context, Callback callback)
{
    const Change real = reinterpret_cast<Change>(dlsym(RTLD_NEXT, name));
    {
        std::unique_lock<std::mutex> lock(changesMutex);
        const int seen = ++changes;
        if (++changing > 1)
            overlapped = true;
        changeArrived.notify_all();
        changeArrived.wait_for(lock, holdFor, [seen] { return changes != seen; });
    }
    real(context, callback);
    std::lock_guard<std::mutex> lock(changesMutex);
    --changing;
}

} // namespace

extern "C" {
void typelib_typedescription_registerCallback(void *context, Callback callback)
{
    watched("typelib_typedescription_registerCallback", context, callback);
}
void typelib_typedescription_revokeCallback(void *context, Callback callback)
{
    watched("typelib_typedescription_revokeCallback", context, callback);
}
}

class tst_UnoRuntime : public QObject
{
    Q_OBJECT

private slots:
    void enginesSideBySideNeverChangeTheListTogether();
};

void tst_UnoRuntime::enginesSideBySideNeverChangeTheListTogether()
{
    // The first type library of the process registers its manager: the list
    // is changed then, whatever engines do later.
    {
        LibreOfficeEngine first;
        QCOMPARE(EngineStandIn::failureOf([&] { first.loadTypeLibrary(); }), QString());
    }
    QVERIFY2(changes > 0, "the runtime's list was never changed: the test does not stand where it should");

    {
        std::lock_guard<std::mutex> lock(changesMutex);
        holdFor = std::chrono::milliseconds(3000);
    }
    std::vector<std::thread> threads;
    std::vector<QString> failures(3);
    for (QString &failure : failures) {
        threads.emplace_back([&failure] {
            LibreOfficeEngine engine;
            failure = EngineStandIn::failureOf([&] { engine.loadTypeLibrary(); });
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &failure : failures)
        QCOMPARE(failure, QString());
    std::lock_guard<std::mutex> lock(changesMutex);
    QVERIFY(!overlapped);
}

QTEST_GUILESS_MAIN(tst_UnoRuntime)
#include "tst_unoruntime.moc"
