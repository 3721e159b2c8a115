/*
 * Pins the calling thread to the core it is running on, or widens its allowed cores to process 1's
 * set, or to every core when that set cannot be read.
 */
#define _GNU_SOURCE
#include <sched.h>

#include "base/base.h"

void base_keep_to_this_core(void) {
  int core = sched_getcpu();
  if (core < 0 || core >= CPU_SETSIZE) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  sched_setaffinity(0, sizeof one, &one);
}

void base_allow_every_core(void) {
  cpu_set_t every;
  if (sched_getaffinity(1, sizeof every, &every) != 0) {
    CPU_ZERO(&every);
    for (int core = 0; core < CPU_SETSIZE; ++core) CPU_SET(core, &every);
  }
  sched_setaffinity(0, sizeof every, &every);
}
