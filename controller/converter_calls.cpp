#include "converter_calls.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kestrova {

namespace {

struct RunningCall {
  const ConverterObj* converter;
  std::thread::id thread;
};

// Never destroyed: a host thread may still end a call while the process exits.
struct CallBook {
  std::mutex lock;
  std::condition_variable ended;  // a call ended
  std::vector<RunningCall> calls;
  std::vector<const ConverterObj*> destroying;
};

CallBook& call_book() {
  static auto* book = new CallBook;
  return *book;
}

bool runs_elsewhere(const CallBook& book, const ConverterObj* converter) {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(book.calls.begin(), book.calls.end(),
                     [&](const RunningCall& call) { return call.converter == converter && call.thread != self; });
}

// Fork handlers: the child has none of the parent's other threads, so none
// of their calls; it finds the book empty and its lock free. No allocation
// (clear keeps the storage): this runs before every spawned program starts.
void hold_call_book() { call_book().lock.lock(); }
void release_call_book() { call_book().lock.unlock(); }
void forget_parent_calls() {
  CallBook& book = call_book();
  book.calls.clear();
  book.destroying.clear();
  // Threads of the parent may have been waiting on it.
  new (&book.ended) std::condition_variable;
  book.lock.unlock();
}
[[maybe_unused]] const int fork_handlers = pthread_atfork(hold_call_book, release_call_book, forget_parent_calls);

}  // namespace

ConverterCallScope::ConverterCallScope(const ConverterObj* converter) : converter_(converter) {
  CallBook& book = call_book();
  std::lock_guard guard(book.lock);
  book.calls.push_back({converter, std::this_thread::get_id()});
}

ConverterCallScope::~ConverterCallScope() {
  CallBook& book = call_book();
  {
    std::lock_guard guard(book.lock);
    const std::thread::id self = std::this_thread::get_id();
    const auto call = std::find_if(book.calls.begin(), book.calls.end(), [&](const RunningCall& c) {
      return c.converter == converter_ && c.thread == self;
    });
    if (call != book.calls.end()) book.calls.erase(call);
  }
  book.ended.notify_all();
}

bool begin_destruction(const ConverterObj* converter) {
  CallBook& book = call_book();
  std::unique_lock guard(book.lock);
  if (std::find(book.destroying.begin(), book.destroying.end(), converter) != book.destroying.end()) return false;
  book.destroying.push_back(converter);
  book.ended.wait(guard, [&] { return !runs_elsewhere(book, converter); });
  return true;
}

void end_destruction(const ConverterObj* converter) {
  CallBook& book = call_book();
  std::lock_guard guard(book.lock);
  const auto entry = std::find(book.destroying.begin(), book.destroying.end(), converter);
  if (entry != book.destroying.end()) book.destroying.erase(entry);
}

}  // namespace kestrova
