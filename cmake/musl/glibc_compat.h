// Included first in every C++ file of a program linked against musl. The C++ library's
// headers (built for glibc) test the glibc version and name glibc's locale type; musl
// provides neither. No glibc version is claimed, so they take their portable paths.
#pragma once
#define __GLIBC_PREREQ(major, minor) 0
#ifdef __cplusplus
#include <locale.h>
typedef locale_t __locale_t;
#endif
