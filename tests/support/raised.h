#pragma once

#include "platform/app_error.h"

#include <gtest/gtest.h>

namespace qv::test {

// Runs f and returns the AppError it raised; fails the test when nothing was raised.
template <class F> AppError raised(F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return AppError(0, {}, {});
}

} // namespace qv::test
