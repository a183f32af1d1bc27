#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "registry.h"

namespace kplat {

Handle shm_create(uint64_t size) {
  // A memory file counts against the file-size limit: growing it past the
  // limit would raise SIGXFSZ, which ends the whole host.
  if (size > file_size_limit()) {
    errno = EFBIG;
    return kNoHandle;
  }
  Handle h = adopt_descriptor(memfd_create("kestrova", MFD_CLOEXEC));
  if (h == kNoHandle) return kNoHandle;
  if (ftruncate(h, static_cast<off_t>(size)) != 0) {
    ::close(h);
    return kNoHandle;
  }
  detail::remember(h, detail::Kind::Mapping);
  return h;
}

uint64_t file_size_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

int64_t shm_size(Handle h) {
  struct stat st;
  if (h < 3 || fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

void* shm_map(Handle h, uint64_t offset, uint64_t length) {
  if (h < 3 || length == 0) return nullptr;
  // mmap wants page-aligned offsets; map from the page start and hand back
  // the address of the requested byte.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t lead = offset % page;
  void* base = mmap(nullptr, length + lead, PROT_READ | PROT_WRITE, MAP_SHARED, h,
                    static_cast<off_t>(offset - lead));
  if (base == MAP_FAILED) return nullptr;
  return static_cast<uint8_t*>(base) + lead;
}

void shm_unmap(void* view, uint64_t length) {
  if (!view) return;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  auto address = reinterpret_cast<uintptr_t>(view);
  const uint64_t lead = address % page;
  munmap(reinterpret_cast<void*>(address - lead), length + lead);
}

bool shm_populate(void* address, uint64_t length) {
  if (!address || length == 0) return false;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(address);
  const uintptr_t start = first - first % page;
  const uintptr_t end = (first + length + page - 1) / page * page;
  return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
}

}  // namespace kplat
