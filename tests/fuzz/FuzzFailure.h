#pragma once
#include <cstdio>
#include <cstdlib>

// A broken property ends the run: libFuzzer keeps the input as the reproducer.
[[noreturn]] inline void FuzzFailure(const char *target, const char *what, const char *detail = "")
{
    std::fprintf(stderr, "%s: %s%s%s\n", target, what, *detail ? ": " : "", detail);
    std::abort();
}
