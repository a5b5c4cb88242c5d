// LD_PRELOAD library for the no-heap test: counts heap calls (malloc, calloc, realloc, free,
// aligned_alloc, posix_memalign; operator new and delete end in them) made after the
// program's first read(2), its first read of the serial port, and keeps the count in the file named by
// ALLOC_COUNTER_FILE, rewritten with pwrite(2) at each counted call. The program may end by
// _exit from its signal handler, where no destructor or atexit handler runs: the file is
// always up to date instead.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Malloc = void *(*)(size_t);
using Calloc = void *(*)(size_t, size_t);
using Realloc = void *(*)(void *, size_t);
using Free = void (*)(void *);
using AlignedAlloc = void *(*)(size_t, size_t);
using PosixMemalign = int (*)(void **, size_t, size_t);
using Read = ssize_t (*)(int, void *, size_t);

Malloc real_malloc;
Calloc real_calloc;
Realloc real_realloc;
Free real_free;
AlignedAlloc real_aligned_alloc;
PosixMemalign real_posix_memalign;
Read real_read;

// dlsym may allocate before the real functions are known: those few come from here.
alignas(std::max_align_t) char early[4096];
size_t early_used = 0;

std::atomic<bool> counting{false};
std::atomic<unsigned long> count{0};
int count_fd = -1;

void *early_alloc(size_t size)
{
    size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (early_used + size > sizeof early)
        return nullptr;
    void *p = early + early_used;
    early_used += size;
    return p;
}

bool is_early(void *p)
{
    return p >= static_cast<void *>(early) && p < static_cast<void *>(early + sizeof early);
}

// "heap calls after the first serial read: N\n", fixed width so that each rewrite covers the
// last one.
void write_count(unsigned long n)
{
    if (count_fd < 0)
        return;
    char line[] = "heap calls after the first serial read: 00000000000000000000\n";
    for (char *digit = line + sizeof line - 3; n > 0; n /= 10, --digit)
        *digit = static_cast<char>('0' + n % 10);
    ssize_t ignored = pwrite(count_fd, line, sizeof line - 1, 0);
    (void)ignored;
}

void counted()
{
    if (counting.load())
        write_count(++count);
}

__attribute__((constructor)) void resolve()
{
    real_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    real_free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    real_aligned_alloc = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
    real_posix_memalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    real_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (const char *path = std::getenv("ALLOC_COUNTER_FILE"))
        count_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    if (real_malloc == nullptr)
        return early_alloc(size);
    counted();
    return real_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    if (real_calloc == nullptr)
        return early_alloc(n * size);  // early is zero: static storage, never reused
    counted();
    return real_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    counted();
    if (!is_early(p))
        return real_realloc(p, size);
    // Rare: a block from before the real functions were known. Its size is unknown, so
    // copy what may be in it.
    char *moved = static_cast<char *>(real_malloc(size));
    const size_t room = static_cast<size_t>(early + sizeof early - static_cast<char *>(p));
    for (size_t i = 0; moved != nullptr && i < size && i < room; i++)
        moved[i] = static_cast<char *>(p)[i];
    return moved;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    counted();
    return real_aligned_alloc(alignment, size);
}

int posix_memalign(void **p, size_t alignment, size_t size)
{
    counted();
    return real_posix_memalign(p, alignment, size);
}

void free(void *p)
{
    if (p == nullptr || is_early(p))
        return;
    counted();
    real_free(p);
}

ssize_t read(int fd, void *buf, size_t n)
{
    if (!counting.exchange(true))
        write_count(0);
    return real_read(fd, buf, n);
}

}  // extern "C"
