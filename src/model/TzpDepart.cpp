#include "model/TzpDepart.h"

void TzpDepart::CollectUserIDs(TzpUserIDVector& out, bool recursive) const {
  out.insert(out.end(), userIDs.begin(), userIDs.end());
  if (!recursive) return;
  // Explicit stack: a deep organisation must not exhaust the call stack.
  std::vector<const TzpDepart*> pending(children.rbegin(), children.rend());
  while (!pending.empty()) {
    const TzpDepart* d = pending.back();
    pending.pop_back();
    out.insert(out.end(), d->userIDs.begin(), d->userIDs.end());
    pending.insert(pending.end(), d->children.rbegin(), d->children.rend());
  }
}
