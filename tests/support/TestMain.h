#pragma once

// Several QtTest classes in one executable: each test file registers its class
// with TEVO7_TEST_MAIN or TEVO7_TEST_GUILESS_MAIN in place of QTEST_MAIN or
// QTEST_GUILESS_MAIN, and the executable's main runs the one class its first
// argument names, with the application object and the set-up Qt's own macro
// would have given it. The rest of the arguments go to QtTest as usual.

#include <QTest>

namespace testmain {
using RunClass = int (*)(int argc, char *argv[]);
bool registerClass(const char *name, RunClass run);
} // namespace testmain

#define TEVO7_TEST_WRAPPER(TestObject, ...)                                                        \
    namespace {                                                                                    \
    int runTestClass_##TestObject(int argc, char *argv[])                                          \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] const bool registered_##TestObject                                            \
        = testmain::registerClass(#TestObject, &runTestClass_##TestObject);                        \
    }

#define TEVO7_TEST_MAIN(TestObject) TEVO7_TEST_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define TEVO7_TEST_GUILESS_MAIN(TestObject)                                                        \
    TEVO7_TEST_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
