// The screen loop's keys: the legend's F keys command the engine, and only Esc ends the run.

#include "generator/screen_loop.h"

#include <gtest/gtest.h>

#include "engine_rig.h"

namespace pyx::generator {
namespace {

TEST(ScreenLoopKeys, TheLegendsKeysCommandTheEngineAndEscEndsIt) {
  test::EngineRig rig(1000, 500);
  struct Case {
    PcKey key;
    bool ends;
  };
  const Case keys[] = {
      {PcKey::Extended(key::F3), false}, {PcKey::Extended(key::F3), false},
      {PcKey::Extended(key::F4), false}, {PcKey::Extended(key::F2), false},
      {PcKey::Extended(key::F1), false}, {PcKey::Extended(key::F5), false},
      {PcKey::Char('p'), false},         {PcKey::Char(key::Enter), false},
      {PcKey::Extended(key::Esc), false},  // an extended key with Esc's scan code is not Esc
      {PcKey::Char(key::Esc), true},
  };
  for (const Case& c : keys) EXPECT_EQ(AnswerKey(c.key, rig.engine), c.ends) << c.key.text().size();
  rig.RunUntil(0);
  const EngineStatus status = rig.engine.status();
  EXPECT_EQ(status.t1Us, 1002u);
  EXPECT_EQ(status.t2Us, 501u);
  EXPECT_TRUE(status.reversed);
  EXPECT_TRUE(status.paused);
}

}  // namespace
}  // namespace pyx::generator
