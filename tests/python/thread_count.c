/* A preloaded stand-in for pthread_create that passes each call on and keeps count of the
 * threads it started that are still running, and of the most that ran at once since the last
 * reset: the threads a call started, counted whatever their work's length, where sampling
 * /proc could miss a short-lived thread. Python reads the counts through ctypes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static atomic_int running, most;

struct start {
  void *(*main)(void *);
  void *arg;
};

static void *counted(void *p) {
  struct start s = *(struct start *)p;
  free(p);
  void *result = s.main(s.arg);
  atomic_fetch_sub(&running, 1);
  return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*main)(void *),
                   void *arg) {
  static create_fn real;
  if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, "pthread_create");
  struct start *s = malloc(sizeof *s);
  if (s == NULL) return real(thread, attr, main, arg);
  s->main = main;
  s->arg = arg;
  const int now = atomic_fetch_add(&running, 1) + 1;
  for (int was = atomic_load(&most); now > was && !atomic_compare_exchange_weak(&most, &was, now);)
    ;
  const int error = real(thread, attr, counted, s);
  if (error != 0) {
    atomic_fetch_sub(&running, 1);
    free(s);
  }
  return error;
}

/* The started threads running now. */
int thread_count_running(void) { return atomic_load(&running); }

/* The most that ran at once since the last reset, which starts from those running. */
int thread_count_most(void) { return atomic_load(&most); }
void thread_count_reset(void) { atomic_store(&most, atomic_load(&running)); }
