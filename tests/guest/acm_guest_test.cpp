// The guest's own USB CDC-ACM device (acm_device, on gadgetfs over dummy_hcd) behind the
// kernel's cdc-acm driver, the third family of real drivers: the probe changes RTS through
// PYX's serial layer and waits for the inputs with TIOCMIWAIT, and the device's log says when
// it saw each request and sent each notification, on the same guest clock. Each answer comes
// back no sooner than its programmed delay after the change that asked for it, with the levels
// and the counts the driver makes of the notifications; a lost one never comes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "guest/acm_device_log.h"
#include "guest/guest_machine.h"

namespace pyx::test {
namespace {

// The devices of the scenario acm.sh, in its order.
struct DeviceCase {
  const char* options;
  int64_t afterRiseNs, afterFallNs;
  unsigned loseEvery;
};
const DeviceCase kDeviceCases[] = {
    {"--follow dsr --after-rise 3000 --after-fall 1500", 3000000, 1500000, 0},
    {"--follow dcd,ri --inverted --after-rise 2000 --after-fall 4000 --lose-every 3", 2000000,
     4000000, 3},
    {"--follow ri --after-rise 2000 --after-fall 2000", 2000000, 2000000, 0},
};
constexpr size_t kProbeChanges = 40;  // line_probe answers DEVICE 20000 40

struct ProbeEdge {
  bool rts = false;
  int64_t callNs = 0, returnNs = 0;
};
struct ProbeInput {
  int64_t atNs = 0;
  bool dsr = false, dcd = false, ri = false, cts = false;
  int dsrCount = 0, dcdCount = 0, ringCount = 0;
};
struct ProbeRun {
  std::vector<ProbeEdge> edges;
  std::vector<ProbeInput> inputs;
  std::vector<std::string> other;
};

// "probe: edge rts R call T return T" and
// "probe: input at T dsr D dcd C ri R cts S counts dsr N dcd N rng N".
ProbeRun ReadProbeRun(const std::vector<std::string>& lines) {
  ProbeRun run;
  for (const std::string& line : lines) {
    if (line.rfind("probe: ", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    std::string kind, skip;
    words >> kind;
    if (kind == "edge") {
      ProbeEdge edge;
      long long call = 0, back = 0;
      int rts = 0;
      words >> skip >> rts >> skip >> call >> skip >> back;
      run.edges.push_back({rts != 0, call, back});
    } else if (kind == "input") {
      ProbeInput input;
      long long at = 0;
      int dsr = 0, dcd = 0, ri = 0, cts = 0;
      words >> skip >> at >> skip >> dsr >> skip >> dcd >> skip >> ri >> skip >> cts >> skip >>
          skip >> input.dsrCount >> skip >> input.dcdCount >> skip >> input.ringCount;
      input.atNs = at, input.dsr = dsr, input.dcd = dcd, input.ri = ri, input.cts = cts;
      run.inputs.push_back(input);
    } else {
      run.other.push_back(line);
    }
  }
  return run;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

// " p50 A p99 B max C us"
std::string Figures(const std::vector<double>& micros) {
  char text[160];
  std::snprintf(text, sizeof text, " p50 %.0f p99 %.0f max %.0f us",
                Percentile(micros, 0.5), Percentile(micros, 0.99), Percentile(micros, 1.0));
  return text;
}

// The device's own account: every request of the train seen while the probe's TIOCMSET was
// in the driver, DTR on throughout; every change of RTS answered once, sent or lost, each
// notification due its programmed delay after the request and sent no sooner.
void ExpectDeviceAnswered(const DeviceCase& device, const AcmDeviceLog& log,
                          const ProbeRun& probe) {
  EXPECT_EQ(log.failures, std::vector<std::string>{});
  EXPECT_TRUE(log.stopped);
  EXPECT_FALSE(log.lineCodings.empty()) << "cdc-acm sets the line coding as the port opens";
  // tcsendbreak: cdc-acm's SEND_BREAK on (0xFFFF), then off.
  EXPECT_EQ(log.breaks, (std::vector<unsigned>{0xFFFF, 0}));

  std::vector<LineStateRequest> train;
  for (const LineStateRequest& request : log.lineStates)
    if (request.atNs >= probe.edges.front().callNs) train.push_back(request);
  ASSERT_EQ(train.size(), probe.edges.size()) << "one request a change of RTS";
  for (size_t i = 0; i < train.size(); ++i) {
    EXPECT_TRUE(train[i].dtr) << i;
    EXPECT_EQ(train[i].rts, probe.edges[i].rts) << i;
    EXPECT_GE(train[i].atNs, probe.edges[i].callNs) << i;
    EXPECT_LE(train[i].atNs, probe.edges[i].returnNs) << "TIOCMSET waits for the device " << i;
  }

  std::vector<unsigned> answered;
  for (const SerialStateNotification& sent : log.notifications) {
    answered.push_back(sent.change);
    EXPECT_EQ(sent.dueNs - sent.seenNs, sent.rts ? device.afterRiseNs : device.afterFallNs)
        << sent.change;
    EXPECT_GE(sent.sentNs, sent.dueNs) << sent.change;
    EXPECT_GE(sent.takenNs, sent.sentNs) << sent.change;
    EXPECT_TRUE(device.loseEvery == 0 || sent.change % device.loseEvery != 0) << sent.change;
  }
  for (const LostChange& lost : log.lost) {
    answered.push_back(lost.change);
    EXPECT_TRUE(device.loseEvery != 0 && lost.change % device.loseEvery == 0) << lost.change;
  }
  std::sort(answered.begin(), answered.end());
  for (size_t i = 0; i < answered.size(); ++i)
    ASSERT_EQ(answered[i], i + 1) << "every change answered once, sent or lost";
  EXPECT_EQ(answered.size(), log.lineStates.size()) << "every request here changes RTS";
}

// The notifications the emulator crowded together (see CrowdedNotifications): 2 ms is many
// times what the waiter takes to read the levels and wait again.
constexpr int64_t kCrowdedNs = 2000000;

// What the probe saw: one wake a notification the driver wakes for, in order, each with the
// driver's levels and counts after it, CTS on as cdc-acm always reports it; and each no
// sooner than the device's programmed delay after the probe's own TIOCMSET began. Only a
// crowded notification may go unseen, its wake shared with its neighbour's.
// The notifications of the train that wake a waiter, by the driver's rules.
std::vector<size_t> WokenInTheTrain(const AcmDeviceLog& log, const ProbeRun& probe) {
  const std::vector<DriverView> views = DriverViewOf(log.notifications);
  std::vector<size_t> woken;
  for (size_t i = 0; i < views.size(); ++i)
    if (views[i].wakes && log.notifications[i].seenNs >= probe.edges.front().callNs)
      woken.push_back(i);
  return woken;
}

void ExpectProbeSawTheAnswers(const DeviceCase& device, const AcmDeviceLog& log,
                              const ProbeRun& probe) {
  const std::vector<DriverView> views = DriverViewOf(log.notifications);
  const std::vector<bool> crowded = CrowdedNotifications(log.notifications, kCrowdedNs);
  const std::vector<size_t> woken = WokenInTheTrain(log, probe);
  // Each wake's report is the driver's view after one of them, in their order.
  std::vector<size_t> seen;  // into woken, one a report
  size_t next = 0;
  for (const ProbeInput& input : probe.inputs) {
    size_t k = next;
    while (k < woken.size()) {
      const DriverView& view = views[woken[k]];
      if (input.dsr == view.dsr && input.dcd == view.dcd && input.ri == view.ri &&
          input.dsrCount == view.dsrCount && input.dcdCount == view.dcdCount &&
          input.ringCount == view.ringCount)
        break;
      ++k;
    }
    ASSERT_LT(k, woken.size()) << "a wake at " << input.atNs << " with levels and counts that "
                               << "no notification left the driver with";
    for (size_t unseen = next; unseen < k; ++unseen)
      EXPECT_TRUE(crowded[woken[unseen]])
          << "change " << log.notifications[woken[unseen]].change << " never woke the waiter";
    EXPECT_TRUE(input.cts);
    seen.push_back(k);
    next = k + 1;
  }
  for (size_t unseen = next; unseen < woken.size(); ++unseen)
    EXPECT_TRUE(crowded[woken[unseen]])
        << "change " << log.notifications[woken[unseen]].change << " never woke the waiter";
  std::vector<double> extra, toDevice, lateness, back;
  for (size_t r = 0; r < seen.size(); ++r) {
    const SerialStateNotification& sent = log.notifications[woken[seen[r]]];
    const ProbeInput& input = probe.inputs[r];
    SCOPED_TRACE("change " + std::to_string(sent.change));
    // Not after taken: the device's write returns when its thread next runs, which may be
    // after the waiter's.
    EXPECT_GE(input.atNs, sent.sentNs);
    auto edge = std::find_if(probe.edges.begin(), probe.edges.end(), [&](const ProbeEdge& e) {
      return e.callNs <= sent.seenNs && sent.seenNs <= e.returnNs;
    });
    ASSERT_NE(edge, probe.edges.end());
    EXPECT_EQ(edge->rts, sent.rts);
    const int64_t programmed = sent.rts ? device.afterRiseNs : device.afterFallNs;
    EXPECT_GE(input.atNs - edge->callNs, programmed) << "an answer before its time";
    extra.push_back(static_cast<double>(input.atNs - edge->callNs - programmed) / 1000);
    toDevice.push_back(static_cast<double>(sent.seenNs - edge->callNs) / 1000);
    lateness.push_back(static_cast<double>(sent.sentNs - sent.dueNs) / 1000);
    back.push_back(static_cast<double>(input.atNs - sent.sentNs) / 1000);
  }
  // The emulation's share of each answer: the request's way to the device, the device's own
  // wake-up at the due time, the notification's way back to the waiter.
  std::printf("%s: %zu of %zu changes came back; beyond the programmed delay (TIOCMSET called "
              "to TIOCMIWAIT returned):%s; of it the request's way to the device%s, the "
              "device's lateness%s, the way back%s\n",
              device.options, seen.size(), probe.edges.size(), Figures(extra).c_str(),
              Figures(toDevice).c_str(), Figures(lateness).c_str(),
              Figures(back).c_str());
}

TEST(CdcAcmOnRealDrivers, TheDeviceAnswersRtsOnItsInputsAfterItsDelays) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("acm");
  guest.Boot();
  ASSERT_TRUE(guest.PoweredOff());
  const std::vector<AcmDeviceRun> runs = SplitAtAcmDeviceRuns(guest.ScenarioLines());
  ASSERT_EQ(runs.size(), std::size(kDeviceCases)) << guest.ConsoleLog();
  for (size_t i = 0; i < runs.size(); ++i) {
    const DeviceCase& device = kDeviceCases[i];
    SCOPED_TRACE(device.options);
    ASSERT_EQ(runs[i].options, device.options);
    const ProbeRun probe = ReadProbeRun(runs[i].lines);
    EXPECT_EQ(probe.other, std::vector<std::string>{});
    ASSERT_EQ(probe.edges.size(), kProbeChanges) << guest.ConsoleLog();
    const AcmDeviceLog log = ReadAcmDeviceLog(runs[i].lines);
    ExpectDeviceAnswered(device, log, probe);
    ExpectProbeSawTheAnswers(device, log, probe);
  }
  // What the driver makes of each device: DSR following wakes a waiter at every change; every
  // 3rd change lost takes the next one's wake with it (its answer puts the inputs back where
  // the host has them); RI alone wakes one on its rises only.
  auto wokenIn = [&runs](size_t run) {
    return WokenInTheTrain(ReadAcmDeviceLog(runs[run].lines), ReadProbeRun(runs[run].lines)).size();
  };
  EXPECT_EQ(wokenIn(0), kProbeChanges);
  EXPECT_LT(wokenIn(1), kProbeChanges * 2 / 3);
  EXPECT_EQ(wokenIn(2), kProbeChanges / 2);
}

}  // namespace
}  // namespace pyx::test
