/*
 * Drives tweens of object fields by hand, without a game loop. KesObjToInt, KesObjToFloat and
 * KesObjToPoint hand a tween to the registered sink, here a list whose Run steps each tween by
 * some milliseconds and drops those that finish. The tests then read the field back to check
 * rounding, clamping, replacement and notification. The sink is a global pointer, so each list
 * registers itself when built and clears it when destroyed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "effects/tweens/field_tween.h"
#include "objectmodel/support/every_kind_db.h"
#include "support/log_capture.h"

namespace {

using namespace everykind;

// A stand-in for the game control's list: a newer tween of an object field
// replaces the older one; Run steps them all as a frame would.
class TTweenList : public IFieldTweenSink {
 public:
  TTweenList() { SetFieldTweenSink(this); }
  ~TTweenList() override { SetFieldTweenSink(nullptr); }
  void AddFieldTween(const TFieldTween& tween) override {
    if (tween.Object().IsEmpty()) return;
    // Both the field and the object must match; tweens of other fields of the same object stay.
    std::erase_if(
        running, [&](const TFieldTween& t) { return t.Field() == tween.Field() && t.Object().Equals(tween.Object()); });
    running.push_back(tween);
  }
  void Run(float step) {
    // Step returns false once the tween is done, after its last write, so the target value is in
    // the field when the entry goes.
    std::erase_if(running, [&](TFieldTween& t) { return !t.Step(step); });
  }
  std::vector<TFieldTween> running;
};

class Listener : public TEventHandlerInterface {
 public:
  void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override { fields.push_back(fieldId); }
  std::vector<int32_t> fields;
};

// Members are destroyed in reverse order, so the list unregisters and drops its tweens before the
// scene and the database go.
class FieldTweenTest : public ::testing::Test {
 protected:
  TEveryKindDb db;
  TKesObjRef scene = db.NewScene();
  TTweenList list;
};

// Values are cut towards zero, not rounded: at 999 ms the value 9.99 is written as 9. The last
// step runs to 1015 ms, and the tween stops on 10 instead of passing it.
TEST_F(FieldTweenTest, IntFieldTruncatesAndEndsOnTarget) {
  scene.SetInt(SceneInt, 0, kSetSilent);
  KesObjToInt(scene, SceneInt, 10, 1.0f, 15);  // LinearIn
  ASSERT_EQ(list.running.size(), 1u);
  EXPECT_EQ(list.running[0].X().Duration(), 1000);
  list.Run(200);
  EXPECT_EQ(scene.GetInt(SceneInt), 2);
  list.Run(799);  // value 9.99
  EXPECT_EQ(scene.GetInt(SceneInt), 9);
  EXPECT_EQ(list.running.size(), 1u);
  list.Run(16);
  EXPECT_EQ(scene.GetInt(SceneInt), 10);
  EXPECT_TRUE(list.running.empty());
}

// QuadInOut gives 0.125 at a quarter and 0.875 at three quarters, so the way from 2 to 4 passes
// 2.25 and 3.75. The third step overshoots to 125 ms and still lands on 4, which makes three
// writes heard.
TEST_F(FieldTweenTest, FloatFieldAndEveryWriteIsHeard) {
  scene.SetFloat(SceneFloat, 2.0f, kSetSilent);
  Listener listener;
  scene.AddListener(&listener);
  KesObjToFloat(scene, SceneFloat, 4.0f, 0.1f, 23);  // QuadInOut over 100 ms
  list.Run(25);
  EXPECT_FLOAT_EQ(scene.GetFloat(SceneFloat), 2.25f);
  list.Run(50);
  EXPECT_FLOAT_EQ(scene.GetFloat(SceneFloat), 3.75f);
  list.Run(50);
  EXPECT_FLOAT_EQ(scene.GetFloat(SceneFloat), 4.0f);
  EXPECT_EQ(listener.fields, (std::vector<int32_t>{SceneFloat, SceneFloat, SceneFloat}));
  EXPECT_TRUE(list.running.empty());
  // The listener is a local and dies before the scene, so it has to be taken off first.
  scene.RemoveListener(&listener);
}

// A duration of 0 is raised to 1 ms for both coordinates, so the tween is still queued and the
// target is written by the first step, not by the call.
TEST_F(FieldTweenTest, PointFieldOfDurationZero) {
  scene.SetPoint(ScenePoint, TPoint(1, 2), kSetSilent);
  KesObjToPoint(scene, ScenePoint, TPoint(-30, 40), 0.0f, 15);
  ASSERT_EQ(list.running.size(), 1u);
  EXPECT_EQ(list.running[0].X().Duration(), 1);
  EXPECT_EQ(list.running[0].Y().Duration(), 1);
  list.Run(16);
  EXPECT_EQ(scene.GetPoint(ScenePoint).x, -30);
  EXPECT_EQ(scene.GetPoint(ScenePoint).y, 40);
  EXPECT_TRUE(list.running.empty());
}

TEST_F(FieldTweenTest, PointWritesBothCoordinatesEachFrame) {
  scene.SetPoint(ScenePoint, TPoint(0, 100), kSetSilent);
  KesObjToPoint(scene, ScenePoint, TPoint(100, 0), 1.0f, 15);
  list.Run(250);
  EXPECT_EQ(scene.GetPoint(ScenePoint).x, 25);
  EXPECT_EQ(scene.GetPoint(ScenePoint).y, 75);
}

// The second tween starts from the field's current value, 50, not from the first one's start. Half
// way to 0 it therefore gives 25.
TEST_F(FieldTweenTest, SecondTweenOfAFieldReplacesTheFirst) {
  scene.SetInt(SceneInt, 0, kSetSilent);
  KesObjToInt(scene, SceneInt, 100, 1.0f, 15);
  list.Run(500);
  ASSERT_EQ(scene.GetInt(SceneInt), 50);
  KesObjToInt(scene, SceneInt, 0, 1.0f, 15);
  ASSERT_EQ(list.running.size(), 1u);
  EXPECT_EQ(list.running[0].X().From(), 50);
  list.Run(500);
  EXPECT_EQ(scene.GetInt(SceneInt), 25);
  // Another field of the same object runs beside it.
  KesObjToFloat(scene, SceneFloat, 1, 1.0f, 15);
  EXPECT_EQ(list.running.size(), 2u);
}

// At a quarter of the way linear gives 250 of 1000, while CircOut gives about 661, so a wrong
// fallback would be seen.
TEST_F(FieldTweenTest, EasingOutsideTheRangeIsLinearInOut) {
  for (int32_t ease : {40, 33, -1}) {
    scene.SetInt(SceneInt, 0, kSetSilent);
    KesObjToInt(scene, SceneInt, 1000, 1.0f, ease);
    list.Run(250);
    EXPECT_EQ(scene.GetInt(SceneInt), 250) << ease;
  }
  scene.SetInt(SceneInt, 0, kSetSilent);
  KesObjToInt(scene, SceneInt, 1000, 1.0f, 7);  // CircOut, for contrast
  list.Run(250);
  EXPECT_NE(scene.GetInt(SceneInt), 250);
}

// The tween is accepted when started; the kind of the field only ends it at the first step,
// without a write.
TEST_F(FieldTweenTest, OtherFieldKindsAreDroppedUntouched) {
  scene.SetStr(SceneString, u"text", kSetSilent);
  KesObjToFloat(scene, SceneString, 5, 1.0f, 15);
  ASSERT_EQ(list.running.size(), 1u);
  list.Run(16);
  EXPECT_TRUE(list.running.empty());
  EXPECT_EQ(scene.GetStr(SceneString), u"text");
}

TEST_F(FieldTweenTest, OvershootsSaturate) {
  // BackOut overshoots past the int range; a NaN target writes 0.
  scene.SetInt(SceneInt, 0, kSetSilent);
  // BackOut is about 1.088 at half time, so the value is near 2.34e9 and has to be held at INT_MAX
  // instead of wrapping.
  KesObjToInt(scene, SceneInt, INT_MAX, 1.0f, 1);
  list.Run(500);
  EXPECT_EQ(scene.GetInt(SceneInt), INT_MAX);
  scene.SetPoint(ScenePoint, TPoint(0, 0), kSetSilent);
  KesObjToPoint(scene, ScenePoint, TPoint(INT_MIN, INT_MAX), 1.0f, 1);
  list.Run(500);
  EXPECT_EQ(scene.GetPoint(ScenePoint).x, INT_MIN);
  EXPECT_EQ(scene.GetPoint(ScenePoint).y, INT_MAX);
  struct {
    double value;
    int32_t expected;
  } rows[] = {{std::nan(""), 0}, {1e300, INT_MAX}, {-1e300, INT_MIN}, {-2.9, -2}, {2.9, 2}, {2147483646.5, 2147483646}};
  for (const auto& r : rows) EXPECT_EQ(SaturateToInt32(r.value), r.expected) << r.value;
}

TEST(FieldTweenSink, WithoutTheGameControlNothingStarts) {
  TEveryKindDb db;
  TKesObjRef scene = db.NewScene();
  scene.SetInt(SceneInt, 3, kSetSilent);
  // Precondition: no list of an earlier test is still registered.
  ASSERT_EQ(GetFieldTweenSink(), nullptr);
  TLogCapture log(kLogError);
  KesObjToInt(scene, SceneInt, 10, 1.0f, 15);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "field tween of field 311 not started: no game control");
  EXPECT_EQ(scene.GetInt(SceneInt), 3);
}

// Unfinished at first, it is done after 1 ms with the value 0.
TEST(FieldTween, PlaceholderFinishesAfterOneUpdate) {
  TTween y = PlaceholderTween();
  EXPECT_FALSE(y.IsFinished());
  y.Update(1);
  EXPECT_TRUE(y.IsFinished());
  EXPECT_EQ(y.Value(), 0);
}

}  // namespace
