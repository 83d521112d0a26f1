// SPDX-License-Identifier: MIT
// A program with an OPENNET of its own that wraps the runtime's (as a
// logging wrapper or a preloaded tracer does): the runtime must still find
// its shipped drive C beside itself, not beside the program.
#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "korvid2.h"

namespace {
int wrapped_calls = 0;
}  // namespace

extern "C" int16_t OPENNET(const char* file_name, int16_t* net_number, int16_t* num_inputs, int16_t* num_outputs) {
    using Open = int16_t (*)(const char*, int16_t*, int16_t*, int16_t*);
    static const auto runtime_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "OPENNET"));
    ++wrapped_calls;
    return runtime_open(file_name, net_number, num_inputs, num_outputs);
}

TEST(WrappedOpen, DriveCIsStillBesideTheRuntime) {
    ::unsetenv("KORVID2_DRIVE_C");
    std::int16_t number = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET("c:\\temp\\tvantor\\netfile1.def", &number, &inputs, &outputs), KORVID2_OK);
    EXPECT_EQ(wrapped_calls, 1);
    EXPECT_EQ(inputs, 10);
    EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
}
