// Owning, move-only holders of this layer's handles and shared views. Each
// closes (or unmaps) what it holds when it is reset, assigned over or goes
// out of scope, so no caller closes a handle by hand.
//
// A holder converts to its handle number for the calls of kernel.h and for
// records that carry handle numbers; the holder keeps the ownership.
#pragma once

#include <cstdint>
#include <utility>

#include "kernel.h"

namespace kplat {

template <typename Kind>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle h) : handle_(h) {}
  ~Owned() { close_handle(handle_); }
  Owned(Owned&& other) noexcept : handle_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Handle get() const { return handle_; }
  operator Handle() const { return handle_; }
  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, kNoHandle); }
  void reset(Handle h = kNoHandle) { close_handle(std::exchange(handle_, h)); }

 private:
  Handle handle_ = kNoHandle;
};

struct DescriptorKind {};
struct MappingKind {};
struct EventKind {};
struct ProcessKind {};
struct JobKind {};

using Descriptor = Owned<DescriptorKind>;  // a file
using SharedMemory = Owned<MappingKind>;   // a shared mapping object
using Event = Owned<EventKind>;
using Process = Owned<ProcessKind>;  // closing it leaves the process running
using Job = Owned<JobKind>;          // closing it kills every process assigned to it

inline SharedMemory make_shared_memory(uint64_t size) { return SharedMemory(shm_create(size)); }
inline Event make_event(bool manual_reset, bool initially_set) {
  return Event(event_create(manual_reset, initially_set));
}
inline Process spawn_process(const SpawnRequest& request) { return Process(process_spawn(request)); }
inline Job make_job() { return Job(job_create()); }

// A shared view of a mapping object, unmapped when released.
class MappedView {
 public:
  MappedView() = default;
  // Maps `length` bytes from `offset`; empty (data() == nullptr) on failure.
  MappedView(Handle mapping, uint64_t offset, uint64_t length)
      : data_(shm_map(mapping, offset, length)), length_(data_ ? length : 0) {}
  ~MappedView() { shm_unmap(data_, length_); }
  MappedView(MappedView&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  MappedView& operator=(MappedView&& other) noexcept {
    if (this != &other) {
      shm_unmap(data_, length_);
      data_ = std::exchange(other.data_, nullptr);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  void* data() const { return data_; }
  uint8_t* bytes() const { return static_cast<uint8_t*>(data_); }
  template <typename T>
  T* as() const { return static_cast<T*>(data_); }
  uint64_t length() const { return length_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() { *this = MappedView(); }

 private:
  void* data_ = nullptr;
  uint64_t length_ = 0;
};

}  // namespace kplat
