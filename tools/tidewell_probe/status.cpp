// status, stamp: the receiver's status block.
#include <cstdio>

#include "receiver/app/StatusBlock.h"
#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {

// Prints three ticks for each slot. Existence is tested before Open, so a missing block gets its
// own message instead of counting as one that cannot be opened.
int RunStatus(const Args& args) {
  if (args.size() > 1) return Fail(2, "usage: status [NAME]");
  const std::string name = args.empty() ? tidewell::WatchDogManager::DefaultName() : args[0];
  if (!tidewell::ShmController::Exists(name)) return Fail(1, "no status block " + name);
  tidewell::WatchDogManager block(name);
  if (!block.Open()) return Fail(1, "cannot open the status block " + name);
  for (int s = 0; s < tidewell::WatchDogManager::kSlots; ++s) {
    std::printf("slot=%d %u %u %u\n", s, block.GetTick(s, 0), block.GetTick(s, 1), block.GetTick(s, 2));
  }
  return 0;
}

int RunStamp(const Args& args) {
  long long slot = 0, index = 0;
  if (args.size() != 3 || !ParseInt(args[1], slot) || !ParseInt(args[2], index)) {
    return Fail(2, "usage: stamp NAME SLOT INDEX");
  }
  // The limits are tested before the casts to int below, and before Init, so wrong numbers neither
  // wrap into a valid slot nor create a block.
  if (slot < 0 || slot >= tidewell::WatchDogManager::kSlots || index < 0 ||
      index >= tidewell::WatchDogManager::kIndexes) {
    return Fail(2, "SLOT is 0 to 9 and INDEX 0 to 2");
  }
  tidewell::WatchDogManager block(args[0]);
  // Unlike RunStatus, this goes through Init, which creates the block when there is none.
  if (!block.Init()) return Fail(1, "cannot open or create the status block " + args[0]);
  block.SetTick(static_cast<int>(slot), static_cast<int>(index));
  return 0;
}

}  // namespace probe
