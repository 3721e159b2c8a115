// Session tokens: 64 characters from [A-Za-z0-9], drawn from the kernel's random source.
#pragma once

#include <stddef.h>

inline constexpr size_t kTokenLength = 64;

// Fills out[0..63] and terminates it at out[64]. 0 on success, -1 when no random bytes came.
int make_token(char out[kTokenLength + 1]);
