#pragma once
// What the guest's CDC-ACM device answers on its inputs when the host changes RTS: the chosen
// inputs (DSR, DCD, RI) follow RTS, or its inverse, a programmed delay after each rise and
// each fall; every Nth change may be lost, never reported. Pure: the device program stamps
// the requests and sends the answers.

#include <cstdint>
#include <optional>
#include <string>

namespace pyx::test {

struct AnswerSettings {
  bool dsr = true, dcd = false, ri = false;  // the inputs that follow
  bool inverted = false;                     // they follow the inverse of RTS
  int64_t afterRiseNs = 1000000;             // after RTS rises
  int64_t afterFallNs = 1000000;             // after RTS falls
  unsigned loseEvery = 0;                    // every Nth change of RTS unanswered; 0: none
};

// Reads the device's options; nullopt and a message for one it does not know.
//   --follow dsr[,dcd][,ri]  --inverted  --after-rise US  --after-fall US  --lose-every N
std::optional<AnswerSettings> ParseAnswerSettings(int argc, char** argv, std::string& error);

struct Answer {
  unsigned change = 0;     // which change of RTS, from 1
  bool rts = false;        // RTS after it
  int64_t seenNs = 0;      // when the device saw the request that changed it
  int64_t dueNs = 0;       // when the inputs change
  uint16_t serialState = 0;  // the SERIAL_STATE bits then (DCD bit 0, DSR bit 1, RI bit 3)
  bool lost = false;       // not to be reported
};

class InputAnswers {
 public:
  explicit InputAnswers(AnswerSettings settings) : settings_(settings) {}
  // A SET_CONTROL_LINE_STATE seen at timeNs: the answer to its change of RTS, or nothing when
  // RTS stayed as it was (DTR alone changed).
  std::optional<Answer> OnControlLineState(bool rts, int64_t timeNs);

 private:
  AnswerSettings settings_;
  bool rts_ = false;  // as the device comes up, before the host's first request
  unsigned changes_ = 0;
};

}  // namespace pyx::test
