// Included ahead of a test source that ends with QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN when the
// test shares an executable with others of its folder (cmake/PelmarTesting.cmake): Qt's macros then register
// the test under PELMAR_TEST_NAME instead of defining main, and do exactly what they did before once it runs
// (the application class the test's own libraries select, initMain, the source path for QFINDTESTDATA).
#pragma once

#include <QtTest/qtest.h>

#include "tests/support/test_registry.h"

#ifndef PELMAR_TEST_NAME
#error "PELMAR_TEST_NAME must name the test this source registers"
#endif

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                       \
    namespace {                                                                                   \
    const bool pelmar_test_registered = pelmar::test::register_test(                              \
        PELMAR_TEST_NAME, [](int argc, char** argv) -> int {                                      \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                    \
            __VA_ARGS__                                                                           \
            TestObject tc;                                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                                            \
            return QTest::qExec(&tc, argc, argv);                                                 \
        });                                                                                       \
    }
