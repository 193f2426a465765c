#pragma once
// What a simulated line's inputs do, worked out from the changes of its outputs: the device
// under test's answers at their times (delays, inversion, missed edges, bounce), or a 16550's
// internal loop. The line's watch runs it on its own thread; nothing here knows threads.

#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

#include "platform/services/modem_inputs.h"
#include "platform/serial/sim_device.h"

namespace pyx {

// The line's outputs as a Set or a switch of the loop left them, stamped on the line's clock.
struct SimOutputRecord {
  int64_t timeNs = 0;
  bool dtr = false;
  bool rts = false;
  bool loop = false;  // the internal loop is on
};

class SimInputs {
 public:
  // Outputs and inputs as a line that was never set has them: both outputs off, and each
  // input the device drives at the level that gives (high when it inverts).
  explicit SimInputs(const std::optional<SimDevice>& device);

  // The next record, in the order the line made them (and so in time order).
  void Take(const SimOutputRecord& record);
  // The first change of the inputs due by nowNs, in time order; changes due at one time are
  // one InputChange. Changes that would set an input to the level it has are none.
  std::optional<InputChange> TakeChangeDueBy(int64_t nowNs);
  // When the earliest change still to come is due; nullopt when none is.
  std::optional<int64_t> NextDueNs() const;
  // The inputs after every change taken so far.
  InputLevels levels() const { return levels_; }

 private:
  struct Rule {
    SimInputRule rule;
    bool intended = false;      // the level its last change passed on makes it go to
    uint64_t changesSeen = 0;   // of the output it follows, lost ones among them
  };
  struct Event {
    int64_t timeNs;
    uint64_t order;  // events of one time in the order they were made
    bool loop;       // the loop's view of the outputs, not a pin
    ModemInput input;
    bool level;
    InputLevels loopLevels;
    bool loopOn;
  };
  struct Later {
    bool operator()(const Event& a, const Event& b) const {
      return a.timeNs != b.timeNs ? a.timeNs > b.timeNs : a.order > b.order;
    }
  };
  void Schedule(Event event);
  void OutputChanged(ModemOutput output, bool level, int64_t timeNs);
  // Applies one event; counts the levels' flips into transitions.
  void Apply(const Event& event, std::array<uint32_t, 4>& transitions);

  std::vector<Rule> rules_;
  uint32_t loseEvery_ = 0;
  int64_t bounceNs_ = 0;
  // The outputs as the device on the pins sees them: held off while the loop is on.
  bool pinDtr_ = false;
  bool pinRts_ = false;
  bool loop_ = false;  // as the last record said
  bool loopShown_ = false;  // as the events applied so far show it
  InputLevels pins_;    // what the device drives on the pins
  InputLevels loopLevels_;
  InputLevels levels_;  // what the line reads: the loop's levels while it is on, else the pins
  uint64_t nextOrder_ = 0;
  std::priority_queue<Event, std::vector<Event>, Later> events_;
};

}  // namespace pyx
