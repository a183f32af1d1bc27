// The calls that run a host's converter on a host thread (a conversion on
// the caller's thread, an abort waiting for it), so that a destruction from
// another thread waits for them instead of freeing the converter under them.
#pragma once

namespace kestrova {

struct ConverterObj;

// Marks `converter` as run by a call on the calling thread while it lives.
class ConverterCallScope {
 public:
  explicit ConverterCallScope(const ConverterObj* converter);
  ~ConverterCallScope();
  ConverterCallScope(const ConverterCallScope&) = delete;
  ConverterCallScope& operator=(const ConverterCallScope&) = delete;

 private:
  const ConverterObj* converter_;
};

// Begins the destruction of `converter`: waits until no call of another
// thread runs it. False, at once, when another thread is destroying it
// already (that destruction frees it). A true answer is ended by
// end_destruction just before the converter is freed.
bool begin_destruction(const ConverterObj* converter);
void end_destruction(const ConverterObj* converter);

}  // namespace kestrova
