// Posted and sent messages, retrieval, dispatch and timers.
#include <algorithm>
#include <limits>

#include "window_state.h"

namespace kplat {
namespace detail {

// Call with the state lock held. The message goes to the queue the window belongs to, whichever
// thread posts it; an unknown window gives false.
bool post_locked(UiState& state, Window window, uint32_t message, WParam wparam, LParam lparam) {
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  Queue& queue = *it->second.queue;
  queue.posted.push_back({window, message, wparam, lparam, static_cast<uint32_t>(clock_now_ms())});
  queue.wake.notify_all();
  return true;
}

namespace {

// first and last both 0 mean any message; otherwise the range includes both ends. The window
// filter applies in either case.
bool passes(Window window, uint32_t message, Window filter, uint32_t first, uint32_t last) {
  if (filter != kNoWindow && window != filter) return false;
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

WindowProc procedure_locked(UiState& state, Window window) {
  auto it = state.windows.find(window);
  return it == state.windows.end() ? nullptr : it->second.procedure;
}

// Runs every message sent to this queue from other threads. Called and
// returns with the lock held; drops it around each procedure.
void serve_sent(UiState& state, Queue& queue, std::unique_lock<std::mutex>& lock) {
  // The queue is tested afresh each round, since other threads may add to it while the lock is
  // dropped.
  while (!queue.sent.empty()) {
    auto item = queue.sent.front();
    // Taken off before its procedure runs: the procedure may itself send and so come back into
    // this loop, which must not run the same item twice.
    queue.sent.pop_front();
    // Looked up only now, as the window may have gone since the send. The item is then still
    // marked done, with result 0, or its sender would wait forever.
    WindowProc procedure = procedure_locked(state, item->message.window);
    LResult result = 0;
    if (procedure) {
      // The procedure may post, send or set timers, all of which take this same lock.
      lock.unlock();
      const Message& m = item->message;
      result = procedure(m.window, m.message, m.wparam, m.lparam);
      lock.lock();
    }
    item->result = result;
    item->done = true;
    // The sender's queue may no longer exist, hence the check before waking it.
    if (auto reply = item->reply_to.lock()) reply->wake.notify_all();
  }
}

// One retrieval step with the lock held. On no message, next_due_ms is the
// due time of the earliest timer that could pass the filters (or max).
bool retrieve(UiState& state, Queue& queue, std::unique_lock<std::mutex>& lock, Message* out,
              Window filter, uint32_t first, uint32_t last, bool remove, int64_t* next_due_ms) {
  // Sent messages run first, whatever the filters and even for a peek that removes nothing. The
  // lock is dropped meanwhile, so the posted messages and timers are looked at only afterwards.
  serve_sent(state, queue, lock);
  auto posted = std::find_if(queue.posted.begin(), queue.posted.end(), [&](const Message& m) {
    return passes(m.window, m.message, filter, first, last);
  });
  if (posted != queue.posted.end()) {
    *out = *posted;
    if (remove) queue.posted.erase(posted);
    return true;
  }
  int64_t now = clock_now_ms();
  *next_due_ms = std::numeric_limits<int64_t>::max();
  Timer* due = nullptr;
  // Among the timers already due the earliest wins. Timer messages are made here on demand and do
  // not wait among the posted ones.
  for (auto& timer : queue.timers) {
    if (!passes(timer.window, kMsgTimer, filter, first, last)) continue;
    if (timer.due_ms <= now && (!due || timer.due_ms < due->due_ms)) due = &timer;
    *next_due_ms = std::min(*next_due_ms, timer.due_ms);
  }
  if (due) {
    *out = {due->window, kMsgTimer, due->id, reinterpret_cast<LParam>(due->procedure),
            static_cast<uint32_t>(now)};
    // Counts from now, not from the missed due time, so late ticks do not pile up: interval 100,
    // due at 1000, fetched at 1350, gives one message and the next at 1450.
    if (remove) due->due_ms = now + due->interval_ms;
    return true;
  }
  // Quit comes last, after posted messages and due timers that pass the filters, and is itself not
  // filtered.
  if (queue.quit) {
    *out = {kNoWindow, kMsgQuit, static_cast<WParam>(queue.quit_code), 0, static_cast<uint32_t>(now)};
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace detail

using detail::ui_state;

// A message for no window goes to the calling thread's own queue; any other follows its window.
bool post_message(Window window, uint32_t message, WParam wparam, LParam lparam) {
  auto& state = ui_state();
  if (window == kNoWindow) {
    auto queue = detail::thread_queue();
    std::lock_guard guard(state.lock);
    queue->posted.push_back({kNoWindow, message, wparam, lparam, clock_ms()});
    queue->wake.notify_all();
    return true;
  }
  std::lock_guard guard(state.lock);
  return detail::post_locked(state, window, message, wparam, lparam);
}

// Quit is a flag, not a queued message: a second call before it is fetched replaces the exit code
// and still yields one quit.
void post_quit_message(int exit_code) {
  auto queue = detail::thread_queue();
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  queue->quit = true;
  queue->quit_code = exit_code;
  queue->wake.notify_all();
}

LResult send_message(Window window, uint32_t message, WParam wparam, LParam lparam) {
  auto own = detail::thread_queue();
  auto& state = ui_state();
  std::unique_lock lock(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return 0;
  // A window of the calling thread is called directly; queued, the message would wait for the very
  // thread that is waiting.
  if (it->second.queue == own) {
    WindowProc procedure = it->second.procedure;
    lock.unlock();
    return procedure(window, message, wparam, lparam);
  }
  auto item = std::make_shared<detail::SentMessage>();
  item->message = {window, message, wparam, lparam, clock_ms()};
  item->reply_to = own;
  it->second.queue->sent.push_back(item);
  it->second.queue->wake.notify_all();
  // While waiting, this thread serves what others send it. Two threads sending to each other would
  // otherwise both wait forever.
  while (!item->done) {
    if (!own->sent.empty()) {
      detail::serve_sent(state, *own, lock);
      continue;
    }
    // Posts and timers wake this queue too, so waking does not mean the reply is there; the loop
    // tests `done` again.
    own->wake.wait(lock);
  }
  return item->result;
}

bool peek_message(Message* message, Window window, uint32_t first, uint32_t last, uint32_t flags) {
  auto queue = detail::thread_queue();
  auto& state = ui_state();
  std::unique_lock lock(state.lock);
  int64_t next_due;
  return detail::retrieve(state, *queue, lock, message, window, first, last,
                          (flags & kPeekRemove) != 0, &next_due);
}

bool get_message(Message* message, Window window, uint32_t first, uint32_t last) {
  auto queue = detail::thread_queue();
  auto& state = ui_state();
  std::unique_lock lock(state.lock);
  for (;;) {
    int64_t next_due;
    if (detail::retrieve(state, *queue, lock, message, window, first, last, true, &next_due))
      return message->message != kMsgQuit;
    // Under the test clock real time says nothing about when a timer is due, and without a
    // matching timer there is no end to wait for: only a notification wakes the thread.
    if (detail::test_clock_active() || next_due == std::numeric_limits<int64_t>::max()) {
      queue->wake.wait(lock);
    } else {
      // The due time may have passed since retrieve read the clock, hence the floor of 0. Due at
      // 5000 with the clock at 4980 waits 20 ms, then retrieves again.
      int64_t wait = std::max<int64_t>(next_due - detail::clock_now_ms(), 0);
      queue->wake.wait_for(lock, std::chrono::milliseconds(wait));
    }
  }
}

LResult dispatch_message(const Message& message) {
  auto& state = ui_state();
  std::unique_lock lock(state.lock);
  if (message.message == kMsgTimer && message.lparam != 0) {
    // Only a live timer's own procedure runs: a posted timer message with a
    // made-up lParam, or one whose timer was killed meanwhile, runs nothing.
    auto proc = reinterpret_cast<TimerProc>(message.lparam);
    auto it = state.windows.find(message.window);
    if (it == state.windows.end()) return 0;
    const auto& timers = it->second.queue->timers;
    // Window, id and procedure must all match, so a message fetched before set_timer changed the
    // procedure runs nothing.
    bool live = std::any_of(timers.begin(), timers.end(), [&](const detail::Timer& t) {
      return t.window == message.window && t.id == message.wparam && t.procedure == proc;
    });
    // Released first, because the procedure may well call kill_timer or set_timer, which take the
    // lock.
    lock.unlock();
    if (live) proc(message.window, kMsgTimer, message.wparam, clock_ms());
    return 0;
  }
  WindowProc procedure = detail::procedure_locked(state, message.window);
  lock.unlock();
  if (!procedure) return 0;
  return procedure(message.window, message.message, message.wparam, message.lparam);
}

// The timer lives in the window's queue, whichever thread sets it. Id 0 is refused, since 0 is the
// failure result.
uintptr_t set_timer(Window window, uintptr_t id, uint32_t interval_ms, TimerProc procedure) {
  if (id == 0) return 0;
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return 0;
  detail::Queue& queue = *it->second.queue;
  int64_t due = detail::clock_now_ms() + interval_ms;
  auto timer = std::find_if(queue.timers.begin(), queue.timers.end(), [&](const detail::Timer& t) {
    return t.window == window && t.id == id;
  });
  if (timer == queue.timers.end()) {
    queue.timers.push_back({window, id, interval_ms, procedure, due});
  } else {
    // The same window and id restart the existing timer from now; no second one is added.
    timer->interval_ms = interval_ms;
    timer->procedure = procedure;
    timer->due_ms = due;
  }
  // A get_message already asleep must work out its wait again, as this timer may be due sooner.
  queue.wake.notify_all();
  return id;
}

bool kill_timer(Window window, uintptr_t id) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  return std::erase_if(it->second.queue->timers, [&](const detail::Timer& t) {
           return t.window == window && t.id == id;
         }) > 0;
}

}  // namespace kplat
