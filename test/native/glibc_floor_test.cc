// The Linux add-on's stand-ins for the C library functions newer than its
// glibc floor (src/linux/glibc_floor.c), linked into this program as they
// are into the add-on, so that every call below reaches them rather than
// the machine's glibc. Where this glibc has the real function too, it is
// asked for by its version and the two answers are compared.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <utility>

extern "C" char __libc_single_threaded;
extern "C" int __pthread_key_create(pthread_key_t*, void (*)(void*));

namespace {

using FindObject = int (*)(void*, dl_find_object*);

// glibc's own _dl_find_object, which the stand-in hides from this program.
FindObject GlibcFindObject() {
  return reinterpret_cast<FindObject>(dlvsym(RTLD_DEFAULT, "_dl_find_object", "GLIBC_2.35"));
}

int StaticVariable;

TEST(GlibcFloor, FindsTheUnwindTablesOfTheObjectHoldingAnAddressAsGlibcDoes) {
  FindObject glibc = GlibcFindObject();
  ASSERT_NE(glibc, nullptr) << "this glibc has no _dl_find_object to compare with";
  int onTheStack = 0;
  const struct {
    const char* name;
    void* address;
  } cases[] = {
      {"a function of this program", reinterpret_cast<void*>(&GlibcFindObject)},
      {"a variable of this program", &StaticVariable},
      {"a function of the C library", reinterpret_cast<void*>(&strtol)},
      {"a function of libstdc++", reinterpret_cast<void*>(&std::terminate)},
      {"the stack, in no object", &onTheStack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dl_find_object ours = {}, theirs = {};
    int oursResult = _dl_find_object(c.address, &ours);
    int theirsResult = glibc(c.address, &theirs);
    EXPECT_EQ(oursResult, theirsResult);
    if (oursResult != 0 || theirsResult != 0) continue;
    // The unwinder reads the table's address alone.
    EXPECT_EQ(ours.dlfo_eh_frame, theirs.dlfo_eh_frame);
    EXPECT_NE(ours.dlfo_eh_frame, nullptr);
    EXPECT_LE(ours.dlfo_map_start, c.address);
    EXPECT_GT(ours.dlfo_map_end, c.address);
    EXPECT_EQ(ours.dlfo_map_start, theirs.dlfo_map_start);
  }
}

TEST(GlibcFloor, RandomWordsComeFromTheKernelAndDiffer) {
  std::set<uint32_t> seen;
  uint32_t ored = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t word = arc4random();
    seen.insert(word);
    ored |= word;
  }
  // 256 draws of 32 bits repeat with a chance of about 1 in 130,000.
  EXPECT_GE(seen.size(), 255u);
  EXPECT_EQ(ored, 0xffffffffu) << "some bit was never set";
}

TEST(GlibcFloor, FileSizeQueryAgreesWithStatAndReportsABadDescriptor) {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat64 ours = {};
  struct stat byPath = {};
  ASSERT_EQ(fstat64(fd, &ours), 0);
  ASSERT_EQ(stat("/proc/self/exe", &byPath), 0);
  EXPECT_EQ(ours.st_size, byPath.st_size);
  EXPECT_EQ(ours.st_ino, byPath.st_ino);
  EXPECT_EQ(ours.st_mode, byPath.st_mode);
  close(fd);

  errno = 0;
  EXPECT_EQ(fstat64(-1, &ours), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(GlibcFloor, ThreadFunctionsReachTheirFirstVersions) {
  // A thread runs, and its result comes back through join.
  pthread_t thread;
  static int argument = 41;
  ASSERT_EQ(pthread_create(&thread, nullptr, [](void* p) -> void* {
    return reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(p) + 1));
  }, &argument), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(result), 42);

  // A routine given to pthread_once by several threads runs once.
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  static std::atomic<int> runs{0};
  pthread_t threads[4];
  for (auto& t : threads) {
    ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* {
      pthread_once(&once, [] { runs++; });
      return nullptr;
    }, nullptr), 0);
  }
  for (auto& t : threads) pthread_join(t, nullptr);
  EXPECT_EQ(runs.load(), 1);

  // A detached thread is no longer joinable, and the process goes on.
  static std::atomic<bool> ran{false};
  ASSERT_EQ(pthread_create(&thread, nullptr, [](void*) -> void* {
    ran = true;
    return nullptr;
  }, nullptr), 0);
  EXPECT_EQ(pthread_detach(thread), 0);
  for (int i = 0; i < 1000 && !ran; ++i) usleep(1000);
  EXPECT_TRUE(ran);

  // The key libstdc++ asks for by its internal name keeps a value per
  // thread and runs its destructor when a thread ends.
  static pthread_key_t key;
  static std::atomic<int> destroyed{0};
  ASSERT_EQ(__pthread_key_create(&key, [](void*) { destroyed++; }), 0);
  static int mine = 1;
  ASSERT_EQ(pthread_setspecific(key, &mine), 0);
  ASSERT_EQ(pthread_create(&thread, nullptr, [](void*) -> void* {
    static int theirs = 2;
    pthread_setspecific(key, &theirs);
    return pthread_getspecific(key);
  }, nullptr), 0);
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(*static_cast<int*>(result), 2);
  EXPECT_EQ(pthread_getspecific(key), &mine);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(pthread_key_delete(key), 0);
}

using ClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);

timespec In(clockid_t clock, long milliseconds) {
  timespec t;
  clock_gettime(clock, &t);
  long long ns = t.tv_nsec + milliseconds * 1000000LL;
  t.tv_sec += ns / 1000000000LL;
  t.tv_nsec = ns % 1000000000LL;
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000L;
    t.tv_sec -= 1;
  }
  return t;
}

long long SteadyMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

TEST(GlibcFloor, ClockWaitsAnswerAsGlibcDoesAndEndAtTheirDeadline) {
  auto glibc = reinterpret_cast<ClockWait>(dlvsym(RTLD_DEFAULT, "pthread_cond_clockwait", "GLIBC_2.34"));
  ASSERT_NE(glibc, nullptr) << "this glibc has no pthread_cond_clockwait to compare with";
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  const struct {
    const char* name;
    clockid_t clock;
    long milliseconds;  // the deadline, from now
    int expected;
  } cases[] = {
      {"steady clock, 60 ms ahead", CLOCK_MONOTONIC, 60, ETIMEDOUT},
      {"system clock, 60 ms ahead", CLOCK_REALTIME, 60, ETIMEDOUT},
      {"steady clock, already past", CLOCK_MONOTONIC, -10, ETIMEDOUT},
      {"a clock neither waits on", CLOCK_PROCESS_CPUTIME_ID, 60, EINVAL},
  };
  for (const auto& c : cases) {
    for (auto [who, wait] : {std::pair<const char*, ClockWait>{"ours", &pthread_cond_clockwait},
                             std::pair<const char*, ClockWait>{"glibc's", glibc}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + who);
      timespec deadline = In(c.clock == CLOCK_PROCESS_CPUTIME_ID ? CLOCK_MONOTONIC : c.clock, c.milliseconds);
      pthread_mutex_lock(&mutex);
      long long started = SteadyMs();
      EXPECT_EQ(wait(&condition, &mutex, c.clock, &deadline), c.expected);
      long long took = SteadyMs() - started;
      // The mutex is held again whatever the outcome.
      EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY);
      pthread_mutex_unlock(&mutex);
      if (c.expected == ETIMEDOUT && c.milliseconds > 0) {
        EXPECT_GE(took, c.milliseconds - 1);
        EXPECT_LT(took, c.milliseconds + 1000);
      }
    }
  }
  timespec broken = In(CLOCK_MONOTONIC, 60);
  broken.tv_nsec = 1000000000L;
  pthread_mutex_lock(&mutex);
  EXPECT_EQ(pthread_cond_clockwait(&condition, &mutex, CLOCK_MONOTONIC, &broken), EINVAL);
  EXPECT_EQ(glibc(&condition, &mutex, CLOCK_MONOTONIC, &broken), EINVAL);
  pthread_mutex_unlock(&mutex);
}

TEST(GlibcFloor, ASteadyClockWaitEndsWhenSignalled) {
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  static pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  static bool ready = false;
  pthread_t thread;
  pthread_mutex_lock(&mutex);
  ASSERT_EQ(pthread_create(&thread, nullptr, [](void*) -> void* {
    usleep(30000);
    pthread_mutex_lock(&mutex);
    ready = true;
    pthread_cond_signal(&condition);
    pthread_mutex_unlock(&mutex);
    return nullptr;
  }, nullptr), 0);
  timespec deadline = In(CLOCK_MONOTONIC, 5000);
  long long started = SteadyMs();
  int result = 0;
  while (!ready && result == 0) result = pthread_cond_clockwait(&condition, &mutex, CLOCK_MONOTONIC, &deadline);
  long long took = SteadyMs() - started;
  pthread_mutex_unlock(&mutex);
  pthread_join(thread, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(ready);
  EXPECT_LT(took, 2500);
}

TEST(GlibcFloor, TheProcessNeverClaimsToHaveOneThread) {
  // libstdc++ skips atomic reference counts while this is nonzero.
  EXPECT_EQ(__libc_single_threaded, 0);
}

}  // namespace
