/*
 * Reads the monotonic clock, sleeps out a span despite signals, and paces retries with a doubling
 * backoff kept in the caller's base_backoff: start it once, then call wait each round.
 */
#include <errno.h>
#include <time.h>

#include "base/base.h"

static struct timespec monotonic_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

int64_t base_monotonic_us(void) {
  struct timespec now = monotonic_now();
  return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int64_t base_monotonic_ms(void) {
  struct timespec now = monotonic_now();
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void base_pause_us(int64_t us) {
  if (us <= 0) return;
  struct timespec pause = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
  /* nanosleep leaves the unslept rest in pause, so a signal resumes the sleep with only that rest. */
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void base_backoff_start(struct base_backoff* backoff, int64_t first_us, int64_t longest_us) {
  backoff->next_us = first_us < longest_us ? first_us : longest_us;
  backoff->longest_us = longest_us;
}

int64_t base_backoff_next(struct base_backoff* backoff) {
  int64_t now = backoff->next_us;
  /* Comparing against half the cap keeps now * 2 from overflowing; from 200 with cap 20000 it
     yields 200, 400, ..., 12800, then 20000 for good. */
  backoff->next_us = now > backoff->longest_us / 2 ? backoff->longest_us : now * 2;
  return now;
}

void base_backoff_wait(struct base_backoff* backoff, int64_t left_us) {
  int64_t pause = base_backoff_next(backoff);
  base_pause_us(left_us < pause ? left_us : pause);
}
