/*
 * The C library functions that the linked-in libstdc++ and libgcc would
 * otherwise take from the newest glibc they were built against, so that the
 * add-on loads on machines with an older one (package.json's
 * linuxBinary.glibc names the oldest; scripts/check-binary.sh holds the
 * binary to it).
 *
 * The static archives refer to these names without a version. Defined here,
 * hidden, the link binds those references to these definitions before it
 * looks at libc.so.6, so the binary records no versioned need for them.
 * None of them is exported: --exclude-libs and the version script keep the
 * dynamic symbol table to the two Node-API entry points.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define QB_HIDDEN __attribute__((visibility("hidden")))

/*
 * std::random_device's default source (glibc 2.36). The kernel's generator
 * is what glibc's own arc4random draws from as well; like glibc's, this one
 * cannot report failure, so a machine with no source of randomness at all
 * ends the process rather than hand out predictable numbers.
 */
static void fill_random(void *buffer, size_t size) {
  unsigned char *at = buffer;
  while (size > 0) {
    ssize_t got = getrandom(at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ENOSYS) break;
    if (got <= 0) abort();
    at += got;
    size -= (size_t)got;
  }
  if (size == 0) return;
  /* Kernels before 3.17 have no getrandom. */
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) abort();
  while (size > 0) {
    ssize_t got = read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) abort();
    at += got;
    size -= (size_t)got;
  }
  close(fd);
}

QB_HIDDEN uint32_t arc4random(void) {
  uint32_t value;
  fill_random(&value, sizeof value);
  return value;
}

/*
 * The unwinder's way from a code address to the unwind tables of the object
 * holding it (glibc 2.35). Older unwinders walked the loaded objects with
 * dl_iterate_phdr, which every glibc has; this does the same walk and gives
 * the answer in _dl_find_object's form. libgcc reads dlfo_eh_frame alone.
 */
struct find_request {
  uintptr_t address;
  struct dl_find_object *result;
};

static int find_in_object(struct dl_phdr_info *info, size_t size, void *data) {
  struct find_request *request = data;
  const ElfW(Phdr) *eh_frame = NULL;
  (void)size;
  uintptr_t start = UINTPTR_MAX, end = 0;
  int holds = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *header = &info->dlpi_phdr[i];
    if (header->p_type == PT_GNU_EH_FRAME) eh_frame = header;
    if (header->p_type != PT_LOAD) continue;
    uintptr_t from = info->dlpi_addr + header->p_vaddr;
    uintptr_t to = from + header->p_memsz;
    if (from < start) start = from;
    if (to > end) end = to;
    if (request->address >= from && request->address < to) holds = 1;
  }
  if (!holds) return 0;
  memset(request->result, 0, sizeof *request->result);
  request->result->dlfo_map_start = (void *)start;
  request->result->dlfo_map_end = (void *)end;
  request->result->dlfo_eh_frame =
      eh_frame ? (void *)(info->dlpi_addr + eh_frame->p_vaddr) : NULL;
  return 1;
}

QB_HIDDEN int _dl_find_object(void *address, struct dl_find_object *result) {
  struct find_request request = {(uintptr_t)address, result};
  return dl_iterate_phdr(find_in_object, &request) ? 0 : -1;
}

/*
 * libstdc++ skips atomic operations on reference counts while this says the
 * process has one thread (glibc 2.32). An add-on never knows that, so it
 * always says no: the atomic path is correct in every process.
 */
QB_HIDDEN char __libc_single_threaded = 0;

/*
 * The file streams' size query (glibc 2.33 made fstat64 a function; before
 * it was an inline over __fxstat64). On x86-64 the kernel's stat record is
 * glibc's struct stat64.
 */
QB_HIDDEN int fstat64(int fd, struct stat64 *buffer) {
  return (int)syscall(SYS_fstat, fd, buffer);
}

/*
 * glibc 2.34 moved the thread functions into libc.so.6 under a new version
 * and kept them there under their first one, GLIBC_2.2.5, which is the
 * version libpthread.so.0 gives them on every older glibc. Calls from
 * std::thread, std::call_once and the unwinder go through these to that
 * first version. Node links libpthread on those systems, so the name is
 * found in the process there.
 */
#define FIRST_VERSION(name) __asm__(".symver qb_" #name ", " #name "@GLIBC_2.2.5")
FIRST_VERSION(pthread_create);
FIRST_VERSION(pthread_join);
FIRST_VERSION(pthread_detach);
FIRST_VERSION(pthread_once);
FIRST_VERSION(pthread_key_create);
FIRST_VERSION(pthread_key_delete);
FIRST_VERSION(pthread_getspecific);
FIRST_VERSION(pthread_setspecific);

extern int qb_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
extern int qb_pthread_join(pthread_t, void **);
extern int qb_pthread_detach(pthread_t);
extern int qb_pthread_once(pthread_once_t *, void (*)(void));
extern int qb_pthread_key_create(pthread_key_t *, void (*)(void *));
extern int qb_pthread_key_delete(pthread_key_t);
extern void *qb_pthread_getspecific(pthread_key_t);
/* The value is kept, never read through, as pthread.h says of the real one. */
extern int qb_pthread_setspecific(pthread_key_t, const void *) __attribute__((access(none, 2)));

QB_HIDDEN int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                             void *(*start)(void *), void *argument) {
  return qb_pthread_create(thread, attributes, start, argument);
}

QB_HIDDEN int pthread_join(pthread_t thread, void **result) {
  return qb_pthread_join(thread, result);
}

QB_HIDDEN int pthread_detach(pthread_t thread) { return qb_pthread_detach(thread); }

QB_HIDDEN int pthread_once(pthread_once_t *control, void (*routine)(void)) {
  return qb_pthread_once(control, routine);
}

QB_HIDDEN int pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return qb_pthread_key_create(key, destructor);
}

QB_HIDDEN int pthread_key_delete(pthread_key_t key) { return qb_pthread_key_delete(key); }

QB_HIDDEN void *pthread_getspecific(pthread_key_t key) { return qb_pthread_getspecific(key); }

QB_HIDDEN int pthread_setspecific(pthread_key_t key, const void *value) {
  return qb_pthread_setspecific(key, value);
}

/*
 * libstdc++ asks for __pthread_key_create weakly, to learn whether threads
 * are linked in at all; pthread_key_create is the same function under its
 * public name.
 */
QB_HIDDEN int __pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return qb_pthread_key_create(key, destructor);
}

/*
 * std::condition_variable's waits against the steady clock (glibc 2.30).
 * A libstdc++ built without this function turns a steady deadline into one
 * on the system clock and waits with pthread_cond_timedwait, which every
 * glibc has; this does the same, so a wall clock set back during a wait
 * lengthens that wait by as much, as it would there. It serves condition
 * variables made with the default attributes, whose timed waits count on
 * the system clock, which is how libstdc++ makes them.
 */
QB_HIDDEN int pthread_cond_clockwait(pthread_cond_t *condition, pthread_mutex_t *mutex,
                                     clockid_t clock, const struct timespec *deadline) {
  if (deadline->tv_nsec < 0 || deadline->tv_nsec >= 1000000000L) return EINVAL;
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(condition, mutex, deadline);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  struct timespec steady, system;
  clock_gettime(CLOCK_MONOTONIC, &steady);
  clock_gettime(CLOCK_REALTIME, &system);
  long long left = (long long)(deadline->tv_sec - steady.tv_sec) * 1000000000LL +
                   (deadline->tv_nsec - steady.tv_nsec);
  if (left <= 0) return ETIMEDOUT;
  long long nanoseconds = system.tv_nsec + left % 1000000000LL;
  struct timespec until = {system.tv_sec + (time_t)(left / 1000000000LL) + (time_t)(nanoseconds / 1000000000LL),
                           (long)(nanoseconds % 1000000000LL)};
  return pthread_cond_timedwait(condition, mutex, &until);
}
