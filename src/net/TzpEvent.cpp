/*
 * An infinite wait that raises runtime_error should the event report a time-out.
 */
#include "net/TzpEvent.h"

#include <stdexcept>

void TzpEvent::Wait() {
  if (!event_.Wait(zp::kInfinite))
    throw std::runtime_error("CEvent::Wait(),Unexpected timeout on infinite wait");
}
