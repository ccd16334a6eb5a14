// The evaluation of the live declarations: every generator kind at chosen
// times (wraps, bounds, the type's range), the next time each can change,
// seeded draws that give the same values on every run and every system, and
// the scenario's active events, their effects and the chaos draws.
#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

#include "sim/live/Evaluate.h"
#include "sim_support.h"

namespace sim_tests {
namespace {

using vardel_format::DataType;
using vardel_format::Element;
using vardel_format::Generator;
using vardel_format::Operand;
using vardel_format::Project;
using vardel_sim::live::Evaluate;
using vardel_sim::live::NextChange;
using vardel_sim::live::NextChangeAfter;

// Inputs from a table of operand texts ("In", "Arr[1]").
class TableInputs : public vardel_sim::live::Inputs {
 public:
  // Keyed by the operand as it is written in an expression, so a test sets an input with one
  // assignment and may change it between two evaluations.
  std::map<std::wstring, double> values;
  // Returning false says that the operand has no value now, and `v` is then left untouched.
  // Evaluate passes this on by giving no value itself.
  bool Number(const Operand& o, double* v) const override {
    const auto at =
        values.find(o.index < 0 ? o.tag : o.tag + L"[" + std::to_wstring(o.index) + L"]");
    if (at == values.end()) return false;
    *v = at->second;
    return true;
  }
};

// A project holding the tag G of `type` driven by `generator` (a
// <Generator> element), beside In (REAL), SP (REAL) and Arr (INT[2]), which
// expressions and setpoints may read.
struct Declared {
  // The declaration goes through the real loader, so defaults, unit conversion and checks apply as
  // they would for a project file. A faulty generator makes the constructor throw and the test
  // fail.
  Declared(const char* type, const std::string& generator)
      : project(vardel_format::LoadProjectText(
            W("<?xml version=\"1.0\"?>\n<VardelProject formatVersion=\"1\"><Controller name=\"P\">"
              "<Tags><Tag name=\"In\" type=\"REAL\"/><Tag name=\"SP\" type=\"REAL\"/>"
              "<Tag name=\"Arr\" type=\"INT\" dim=\"2\"><Element/><Element/></Tag>"
              "<Tag name=\"G\" type=\"" +
              std::string(type) + "\">" + generator + "</Tag></Tags></Controller></VardelProject>"),
            L"t.vdx")) {}
  // Find cannot miss here, because the constructor always writes a tag G. The reference points
  // into `project` and is valid only as long as this object lives.
  const vardel_format::Tag& tag() const { return *project.tags.Find(L"G"); }
  const Generator& g() const { return *vardel_format::GeneratorOf(tag(), 0); }
  // Only setpoint generators need `state`. A default NoInputs object lives until the end of the
  // full expression that calls At, which is long enough because nothing keeps a reference to it.
  // If Evaluate gives no value the failure is recorded, and the element is returned as it was
  // first made.
  Element At(int64_t t, const vardel_sim::live::Inputs& inputs = vardel_sim::live::NoInputs(),
             vardel_sim::live::SetpointState* state = nullptr) const {
    Element e;
    EXPECT_TRUE(Evaluate(g(), tag().type, t, inputs, &e, state)) << "at " << t;
    return e;
  }
  // Held by value, since tag() and g() hand out references into it.
  Project project;
};

// Times and the values expected there, for one declaration.
struct Sample {
  int64_t t;
  double value;  // an integer type's i, a REAL's r
};
struct KindCase {
  const char* what;
  const char* type;
  std::string generator;
  std::vector<Sample> samples;
};

// Brings both storage fields to one type for comparing. A double holds each float and each 32-bit
// integer exactly, so nothing is lost. Expected REAL values must still be rounded to float first,
// hence 99.99f in the samples.
double Value(const Element& e, DataType type) {
  return type == DataType::Real ? static_cast<double>(e.r) : static_cast<double>(e.i);
}

TEST(SimEvaluateTest, EveryKindGivesItsValuesAtChosenTimes) {
  // Shifted ramp: at 0 ms the phase gives 5000, which is 1000 into the 4 s period, a quarter of
  // the way from 10 to 20, so 12.5. Counter with wrap 5: the number of intervals is taken modulo
  // 5, giving 1, 3, 5, 7, 9 and then 1 again. Counter from 120 by 5 on a SINT: 130 is cut to 127
  // and stays there. Repeated steps: the cycle is 3000 ms, so 4200 falls at 1200, inside the
  // second step.
  const KindCase cases[] = {
      {"constant",
       "INT",
       "<Generator kind=\"constant\" value=\"-42\"/>",
       {{0, -42}, {86400000, -42}}},
      {"ramp up and back at once",
       "REAL",
       "<Generator kind=\"ramp\" min=\"0\" max=\"100\" period=\"10s\"/>",
       {{0, 0}, {2500, 25}, {9999, 99.99f}, {10000, 0}, {12500, 25}}},
      {"a ramp shifted by its phase",
       "REAL",
       "<Generator kind=\"ramp\" min=\"10\" max=\"20\" period=\"4s\" phase=\"5s\"/>",
       {{0, 12.5}, {3000, 10}}},
      {"a falling ramp",
       "DINT",
       "<Generator kind=\"ramp\" min=\"100\" max=\"0\" period=\"1s\"/>",
       {{0, 100}, {250, 75}, {999, 0}}},
      {"sine at its quarters",
       "REAL",
       "<Generator kind=\"sine\" amplitude=\"10\" period=\"10s\"/>",
       {{0, 0}, {2500, 10}, {5000, 0}, {7500, -10}, {10000, 0}, {1250, 7.0710678f}}},
      {"sine with offset and phase",
       "REAL",
       "<Generator kind=\"sine\" amplitude=\"2\" offset=\"5\" period=\"4s\" phase=\"1s\"/>",
       {{0, 7}, {1000, 5}, {2000, 3}}},
      {"square with its duty",
       "BOOL",
       "<Generator kind=\"square\" period=\"2s\" duty=\"0.25\"/>",
       {{0, 1}, {499, 1}, {500, 0}, {1999, 0}, {2000, 1}}},
      {"square between bounds",
       "INT",
       "<Generator kind=\"square\" min=\"-5\" max=\"5\" period=\"100ms\"/>",
       {{0, 5}, {49, 5}, {50, -5}, {100, 5}}},
      {"triangle",
       "DINT",
       "<Generator kind=\"triangle\" min=\"-50\" max=\"50\" period=\"1min\"/>",
       {{0, -50}, {7500, -25}, {15000, 0}, {30000, 50}, {45000, 0}, {60000, -50}}},
      {"counter",
       "DINT",
       "<Generator kind=\"counter\"/>",
       {{0, 0}, {999, 0}, {1000, 1}, {10000, 10}, {3600000, 3600}}},
      {"counter with step and wrap",
       "SINT",
       "<Generator kind=\"counter\" start=\"1\" step=\"2\" wrap=\"5\" interval=\"500ms\"/>",
       {{0, 1}, {500, 3}, {1000, 5}, {1500, 7}, {2000, 9}, {2500, 1}, {2999, 1}}},
      {"a counter down",
       "INT",
       "<Generator kind=\"counter\" start=\"3\" step=\"-1\"/>",
       {{0, 3}, {5000, -2}}},
      {"a counter stopped at its type's bound",
       "SINT",
       "<Generator kind=\"counter\" start=\"120\" step=\"5\"/>",
       {{1000, 125}, {2000, 127}, {100000, 127}}},
      {"steps repeated",
       "INT",
       "<Generator kind=\"steps\"><Step value=\"1\" for=\"1s\"/><Step value=\"2\" for=\"500ms\"/>"
       "<Step value=\"3\" for=\"1.5s\"/></Generator>",
       {{0, 1}, {999, 1}, {1000, 2}, {1500, 3}, {2999, 3}, {3000, 1}, {4200, 2}}},
      {"steps held",
       "REAL",
       "<Generator kind=\"steps\" end=\"hold\"><Step value=\"1.5\" for=\"1s\"/>"
       "<Step value=\"-2\" for=\"1s\"/></Generator>",
       {{0, 1.5}, {1000, -2}, {2000, -2}, {1000000, -2}}},
      {"an expression", "INT", "<Generator kind=\"expression\" expr=\"2 * In + 1\"/>", {{0, 9}}},
  };
  // Only the expression case reads an input: with In at 4 it gives 2 * 4 + 1 = 9.
  TableInputs inputs;
  inputs.values[L"In"] = 4;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Declared d(c.type, c.generator);
    for (const Sample& s : c.samples)
      EXPECT_DOUBLE_EQ(s.value, Value(d.At(s.t, inputs), d.tag().type)) << "at " << s.t;
  }
}

// The value depends on the time only: reading late, early, or again gives
// what reading once at that time gives.
TEST(SimEvaluateTest, AValueDoesNotDependOnWhatWasReadBefore) {
  // These three kinds draw random numbers. A generator kept in a running state would give other
  // values when times are read out of order, so the values must be computed from the seed and the
  // interval's number.
  const char* const generators[] = {
      "<Generator kind=\"walk\" step=\"0.5\" min=\"-3\" max=\"3\" seed=\"9\" interval=\"10ms\"/>",
      "<Generator kind=\"normal\" seed=\"9\" interval=\"10ms\"/>",
      "<Generator kind=\"uniform\" seed=\"9\" interval=\"10ms\"/>",
  };
  for (const char* generator : generators) {
    SCOPED_TRACE(generator);
    const Declared d("REAL", generator);
    // The order is deliberate: a late time first, then 0, then times that repeat after others were
    // read, and one far beyond the rest.
    const int64_t times[] = {123456789, 0, 5000, 123456789, 4990, 5000, 999999999999};
    std::map<int64_t, float> first;
    for (const int64_t t : times) {
      const float v = d.At(t).r;
      // emplace keeps the entry already there, so `seen` points to the value of the first read at
      // this time. A first read is compared with itself, and a repeated one with what was stored.
      const auto seen = first.emplace(t, v);
      EXPECT_EQ(seen.first->second, v) << "at " << t;
    }
    // With an interval of 10 ms the times 5000 and 5009 both belong to interval 500, while 5010
    // opens interval 501.
    EXPECT_EQ(d.At(5000).r, d.At(5009).r) << "one draw per interval";
    EXPECT_NE(d.At(5000).r, d.At(5010).r);
  }
}

// The draws are a hash of counters, written out here: the same numbers on
// every run and on both systems (the Windows build runs this test too).
TEST(SimEvaluateTest, SeededDrawsAreTheSameEverywhere) {
  using vardel_sim::live::Hash;
  using vardel_sim::live::NormalDraw;
  using vardel_sim::live::UnitDraw;
  // Exact 64-bit results. The second value is above the largest signed 64-bit number, so these
  // have to be unsigned literals.
  EXPECT_EQ(2558736989570252433ull, Hash(0, 0, 0));
  EXPECT_EQ(15020427595393229491ull, Hash(1, 2, 3));
  // Hex floating literals state every bit of a double, and the comparison allows no tolerance.
  // Even a reordered sum that changes the last bit fails, as it would also change the values of
  // existing projects.
  EXPECT_EQ(0x1.c0431c3004f88p-2, UnitDraw(7, 1, 0));
  EXPECT_EQ(0x1.9488e00874bc6p-1, UnitDraw(7, 1, 1));
  EXPECT_EQ(0x1.6e639e2c7aaep-4, UnitDraw(7, 1, 2));
  EXPECT_EQ(0x1.2d3e52729bae4p+0, NormalDraw(7, 2, 0));
  EXPECT_EQ(-0x1.18e938c9ff693p-2, NormalDraw(7, 2, 1));
  EXPECT_EQ(-0x1.e4258bfcfd185p-1, NormalDraw(7, 2, 2));
  // Through a declaration: the uniform draw of the interval.
  const Declared d(
      "REAL", "<Generator kind=\"uniform\" min=\"10\" max=\"20\" seed=\"7\" interval=\"1s\"/>");
  // 1500 ms at an interval of 1 s is interval 1, so the draw is the one checked above for the
  // counters (7, 1, 1), about 0.79, and the value is about 17.9. The sum is formed in double and
  // rounded to float once at the end.
  EXPECT_EQ(static_cast<float>(10 + 10 * 0x1.9488e00874bc6p-1), d.At(1500).r);
}

TEST(SimEvaluateTest, DrawsHaveTheirDistributions) {
  // The standard error of the mean is 1/sqrt(100000), about 0.003, and that of the mean square
  // about 0.0045, so 0.02 leaves ample room. The seeds are fixed, so the outcome does not vary
  // from run to run.
  const int n = 100000;
  // lo and hi start at the opposite ends of the unit range, so the first draw replaces them.
  double sum = 0, squares = 0, lo = 1, hi = 0;
  for (int k = 0; k < n; ++k) {
    const double u = vardel_sim::live::UnitDraw(3, 1, static_cast<uint64_t>(k));
    lo = std::min(lo, u);
    hi = std::max(hi, u);
    const double z = vardel_sim::live::NormalDraw(3, 2, static_cast<uint64_t>(k));
    sum += z;
    squares += z * z;
  }
  EXPECT_GE(lo, 0.0);
  EXPECT_LT(hi, 1.0);
  EXPECT_NEAR(0.0, sum / n, 0.02);
  EXPECT_NEAR(1.0, squares / n, 0.02);
  // Normal draws through a declaration: mean and deviation as declared.
  const Declared d("REAL",
                   "<Generator kind=\"normal\" mean=\"20\" stddev=\"0.5\" interval=\"1ms\"/>");
  double s = 0, s2 = 0;
  for (int t = 0; t < 20000; ++t) {
    // At 1 ms per interval each t is a new draw, and the loop sees 20000 of them.
    const double v = d.At(t).r;
    s += v;
    s2 += v * v;
  }
  EXPECT_NEAR(20.0, s / 20000, 0.02);
  // The deviation is computed as the root of the mean square less the squared mean, which needs
  // one pass and only two sums.
  EXPECT_NEAR(0.5, std::sqrt(s2 / 20000 - (s / 20000) * (s / 20000)), 0.02);
  // Uniform draws stay in [min, max).
  const Declared u(
      "INT", "<Generator kind=\"uniform\" min=\"-3\" max=\"3\" seed=\"5\" interval=\"1ms\"/>");
  std::map<int, int> seen;
  for (int t = 0; t < 6000; ++t) ++seen[u.At(t).i];
  // The map is ordered by key, so its first and last entries are the smallest and the largest
  // value drawn.
  EXPECT_EQ(-3, seen.begin()->first);
  EXPECT_EQ(3, seen.rbegin()->first);  // rounded: 2.5 and above give 3
  // All seven integers from -3 to 3 must occur. The two end values each collect a range only half
  // as wide as the others, about 500 of the 6000 draws against 1000.
  EXPECT_EQ(7u, seen.size());
}

// The walk: steps of standard deviation `step` per interval, reflected at
// its bounds; unbounded it keeps its variance growing with time.
TEST(SimEvaluateTest, AWalkStepsByItsStepAndStaysWithinItsBounds) {
  // No interval is given, and the value at 999 ms still equals the start, so the reads below go in
  // steps of the default 1000 ms to see each step of the walk.
  const Declared bounded(
      "REAL", "<Generator kind=\"walk\" start=\"5\" step=\"1\" min=\"0\" max=\"10\" seed=\"1\"/>");
  EXPECT_EQ(5.0f, bounded.At(0).r);
  EXPECT_EQ(5.0f, bounded.At(999).r);
  float lo = 10, hi = 0;
  for (int64_t n = 0; n < 20000; ++n) {
    const float v = bounded.At(n * 1000).r;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 10.0f);
  // A walk that merely stayed near its start would meet the two bounds checks above. These limits
  // show that it uses the whole range.
  EXPECT_LT(lo, 0.5f);  // it reaches near both bounds
  EXPECT_GT(hi, 9.5f);

  // Without min and max there is no reflection, which would disturb the differences between
  // neighbouring steps measured here.
  const Declared free("REAL",
                      "<Generator kind=\"walk\" step=\"0.1\" seed=\"2\" interval=\"1ms\"/>");
  double squares = 0, product = 0, before = 0;
  const int n = 20000;
  for (int64_t t = 1; t <= n; ++t) {
    // The step is recovered as the difference of two neighbouring values. They are floats, but a
    // walk of this length stays small enough for the rounding to be far below the step size of
    // 0.1.
    const double step = static_cast<double>(free.At(t).r) - free.At(t - 1).r;
    squares += step * step;
    // Sums the product of each step with the one before. For independent steps it averages to
    // zero; a walk that pulled back or kept its direction would show here even with the right
    // variance.
    product += step * before;
    before = step;
  }
  EXPECT_NEAR(0.01, squares / n, 0.001);  // the step's variance
  EXPECT_NEAR(0.0, product / n, 0.001);   // steps are not correlated
  // Far into the clock, in one call: 10^10 steps.
  EXPECT_TRUE(std::isfinite(free.At(10000000000ll).r));
}

TEST(SimEvaluateTest, ValuesAreBroughtIntoTheTagsType) {
  // Numbers are rounded with halves going away from zero, then cut to the type's range: 2.5 gives
  // 3, -2.5 gives -3, and -128.4 fits a SINT as -128. For a BOOL 0.4 gives 0 while 0.6 and -0.6
  // both give 1. An overflow to infinity becomes the largest finite REAL of its sign, and 1 / 0
  // gives 0. Operators of equal rank group from the left, so 10 - 2 - 3 is 5.
  const struct {
    const char* type;
    const char* expr;
    double value;
  } cases[] = {
      {"INT", "40000", 32767},    {"INT", "-40000", -32768},  {"SINT", "-128.4", -128},
      {"DINT", "2.5", 3},         {"DINT", "-2.5", -3},       {"DINT", "1e12", 2147483647},
      {"BOOL", "0.4", 0},         {"BOOL", "0.6", 1},         {"BOOL", "-0.6", 1},
      {"BOOL", "In > 3", 1},      {"REAL", "1e39", FLT_MAX},  {"REAL", "-1e300 * 1e300", -FLT_MAX},
      {"REAL", "7 / 2", 3.5},     {"INT", "7 / 2", 4},        {"REAL", "1 / 0", 0},
      {"REAL", "1 + 2 * 3", 7},   {"REAL", "(1 + 2) * 3", 9}, {"REAL", "-2 - -3", 1},
      {"REAL", "8 / 2 / 2", 2},   {"REAL", "10 - 2 - 3", 5},  {"REAL", "2.5e1 + .5", 25.5},
      {"BOOL", "In = 4", 1},      {"BOOL", "In <> 4", 0},     {"BOOL", "In != 4", 0},
      {"BOOL", "In <= 4", 1},     {"BOOL", "In >= 4.5", 0},   {"BOOL", "In < 4", 0},
      {"REAL", "Arr[1] * 2", -6},
  };
  TableInputs inputs;
  inputs.values[L"In"] = 4;
  inputs.values[L"Arr[1]"] = -3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    std::string expr = c.expr;
    // A raw < is not allowed in an XML attribute, so it is escaped before the document is built.
    // The loop ends because the replacement contains no <. A > may stand as it is.
    for (size_t at; (at = expr.find('<')) != std::string::npos;) expr.replace(at, 1, "&lt;");
    const Declared d(c.type, "<Generator kind=\"expression\" expr=\"" + expr + "\"/>");
    EXPECT_EQ(c.value, Value(d.At(0, inputs), d.tag().type));
  }
  // A missing input: no value (the caller keeps the tag's).
  const Declared d("REAL", "<Generator kind=\"expression\" expr=\"In + 1\"/>");
  Element e;
  // The project declares In, so loading succeeds; it is only at evaluation that the input has no
  // value.
  EXPECT_FALSE(Evaluate(d.g(), DataType::Real, 0, vardel_sim::live::NoInputs(), &e));
}

TEST(SimEvaluateTest, SineFollowsTheMathematicalSine) {
  // The period is a prime number of milliseconds, and the loop's stride does not divide it, so the
  // samples fall at uneven places across the cycle and not only at its quarters.
  const Declared d("REAL",
                   "<Generator kind=\"sine\" amplitude=\"1\" period=\"65537ms\" phase=\"3ms\"/>");
  for (int64_t t = 0; t < 200000; t += 997) {
    double v = 0;
    // EvaluateNumber gives the number as a double, before it is brought into the tag's type. A
    // REAL's float could not show a difference as small as 1e-14.
    ASSERT_TRUE(vardel_sim::live::EvaluateNumber(d.g(), t, vardel_sim::live::NoInputs(), &v));
    // The reference takes the remainder in integers before dividing, so its angle stays within one
    // turn and loses no digits to large times.
    EXPECT_NEAR(std::sin(2 * 3.14159265358979323846 * static_cast<double>((t + 3) % 65537) / 65537),
                v, 1e-14)
        << t;
  }
}

// Replay of the fixture's rows.csv (rows at 0, 1000, 2500 and 4000 ms) at
// twice its speed, looped: its cycle is the last row's time plus the step
// before it (5500 ms of recording, 2750 ms of the clock).
TEST(SimEvaluateTest, ACsvReplaysItsRowsAtItsSpeedLoopedOrHeld) {
  Project p = vardel_format::LoadProjectFile(W(std::string(VARDEL_SIM_DATA_DIR "/live/plant.vdx")));
  // A reference into p, so the edits further down change the declaration that both `at` and
  // NextChangeAfter read. p must outlive it.
  Generator& g = p.tags.Find(L"Level")->generators->at(0);
  const vardel_sim::live::NoInputs none;
  const auto at = [&](int64_t t) {
    Element e;
    EXPECT_TRUE(Evaluate(g, DataType::Real, t, none, &e));
    return e.r;
  };
  // At double speed the rows at 1000, 2500 and 4000 ms show from 500, 1250 and 2000. The last row
  // lasts 1500 ms of recording, as long as the step before it, so the cycle ends at 2750. 27500 is
  // ten whole cycles and shows the first row again.
  const Sample looped[] = {{0, 10.5},  {499, 10.5}, {500, 11},    {1249, 11}, {1250, 12.25},
                           {2000, 11}, {2749, 11},  {2750, 10.5}, {3250, 11}, {27500, 10.5}};
  for (const Sample& s : looped) EXPECT_EQ(static_cast<float>(s.value), at(s.t)) << s.t;
  const struct {
    int64_t after, next;
  } changes[] = {{0, 500}, {500, 1250}, {1250, 2000}, {2000, 2750}, {2750, 3250}};
  // The next change is strictly later than the time asked about: asking at 500, where a row has
  // just begun, gives 1250. From 2000 it is the start of the next cycle.
  for (const auto& c : changes) {
    const NextChange n = NextChangeAfter(g, c.after);
    EXPECT_EQ(NextChange::At, n.kind) << c.after;
    EXPECT_EQ(c.next, n.at) << c.after;
  }
  // An explicit cycle, and the last row held without a loop.
  g.lengthMs = 5000;
  // A cycle of 5000 ms of recording takes 2500 ms of the clock, so the first row returns there
  // instead of at 2750.
  EXPECT_EQ(10.5f, at(2500));
  EXPECT_EQ(2500, NextChangeAfter(g, 2000).at);
  g.loop = false;
  // The length set above is still in place, yet without the loop it has no effect: the last row is
  // held.
  EXPECT_EQ(11.0f, at(2750));
  EXPECT_EQ(11.0f, at(100000000));
  EXPECT_EQ(NextChange::Never, NextChangeAfter(g, 2000).kind);
  // A speed that does not divide the rows' times: the first ms that shows the row.
  g.speed = 0.3;
  EXPECT_EQ(3334, NextChangeAfter(g, 0).at);  // 1000 / 0.3 = 3333.3
  // At speed 0.3 the clock's 3333 ms is 999.9 ms of recording, just short of the row at 1000, and
  // 3334 ms is 1000.2. The predicted change therefore has to be rounded up, or a waiting caller
  // would wake one millisecond early and see the old value.
  EXPECT_EQ(10.5f, at(3333));
  EXPECT_EQ(11.0f, at(3334));
}

TEST(SimEvaluateTest, TheNextChangeIsExactWhereTheValueSteps) {
  // Square with phase: at 0 it is 1500 ms into a 2000 ms period, in its low half, and turns high
  // 500 ms later. Uniform at 250 ms: 260 lies in the second interval, which ends at 500. In the
  // first steps case the boundary at 1000 is passed over, because the value is 1 on both sides of
  // it.
  const struct {
    const char* what;
    const char* type;
    const char* generator;
    int64_t after;
    // At means a known time. Never, Continuous and Inputs carry no time, so the `at` of those rows
    // is only a filler and is not compared.
    NextChange::Kind kind;
    int64_t at;
  } cases[] = {
      {"square high", "BOOL", "<Generator kind=\"square\" period=\"2s\" duty=\"0.25\"/>", 0,
       NextChange::At, 500},
      {"square low", "BOOL", "<Generator kind=\"square\" period=\"2s\" duty=\"0.25\"/>", 500,
       NextChange::At, 2000},
      {"square with phase", "BOOL", "<Generator kind=\"square\" period=\"2s\" phase=\"1500ms\"/>",
       0, NextChange::At, 500},
      {"square always high", "BOOL", "<Generator kind=\"square\" period=\"2s\" duty=\"1\"/>", 0,
       NextChange::Never, 0},
      {"counter", "DINT", "<Generator kind=\"counter\"/>", 1500, NextChange::At, 2000},
      {"counter at a boundary", "DINT", "<Generator kind=\"counter\"/>", 2000, NextChange::At,
       3000},
      {"counter of step 0", "DINT", "<Generator kind=\"counter\" step=\"0\"/>", 0,
       NextChange::Never, 0},
      {"uniform", "REAL", "<Generator kind=\"uniform\" interval=\"250ms\"/>", 260, NextChange::At,
       500},
      {"walk", "REAL", "<Generator kind=\"walk\" interval=\"100ms\"/>", 0, NextChange::At, 100},
      {"steps skip a step of the same value", "INT",
       "<Generator kind=\"steps\"><Step value=\"1\" for=\"1s\"/><Step value=\"1\" for=\"1s\"/>"
       "<Step value=\"2\" for=\"1s\"/></Generator>",
       500, NextChange::At, 2000},
      {"steps come round", "INT",
       "<Generator kind=\"steps\"><Step value=\"1\" for=\"1s\"/><Step value=\"2\" for=\"1s\"/>"
       "</Generator>",
       1500, NextChange::At, 2000},
      {"steps held at their end", "INT",
       "<Generator kind=\"steps\" end=\"hold\"><Step value=\"1\" for=\"1s\"/>"
       "<Step value=\"2\" for=\"1s\"/></Generator>",
       1500, NextChange::Never, 0},
      {"steps all alike", "STRING",
       "<Generator kind=\"steps\"><Step value=\"a\" for=\"1s\"/><Step value=\"a\" for=\"1s\"/>"
       "</Generator>",
       0, NextChange::Never, 0},
      {"constant", "INT", "<Generator kind=\"constant\" value=\"1\"/>", 0, NextChange::Never, 0},
      {"sine", "REAL", "<Generator kind=\"sine\" period=\"1s\"/>", 0, NextChange::Continuous, 0},
      {"ramp", "REAL", "<Generator kind=\"ramp\" period=\"1s\"/>", 0, NextChange::Continuous, 0},
      {"triangle", "REAL", "<Generator kind=\"triangle\" period=\"1s\"/>", 0,
       NextChange::Continuous, 0},
      {"expression", "REAL", "<Generator kind=\"expression\" expr=\"In\"/>", 0, NextChange::Inputs,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Declared d(c.type, c.generator);
    const NextChange n = NextChangeAfter(d.g(), c.after);
    EXPECT_EQ(c.kind, n.kind);
    // Only a known time can be tested against the values below.
    if (c.kind != NextChange::At) continue;
    EXPECT_EQ(c.at, n.at);
    // The value does change there, and not before.
    EXPECT_EQ(Value(d.At(c.after), d.tag().type), Value(d.At(c.at - 1), d.tag().type));
    // Together with the line above this ties the prediction to Evaluate: the value holds up to the
    // millisecond before `at` and is different at it. A change predicted too late fails the first
    // check, and one predicted too early fails this one.
    EXPECT_NE(Value(d.At(c.after), d.tag().type), Value(d.At(c.at), d.tag().type));
  }
}

TEST(SimEvaluateTest, ASetpointIsApproachedAtItsRate) {
  // The rate is per second: from 20 at 5 per second the value is 25 after 1000 ms and reaches 80
  // after 12000 ms.
  const Declared d("REAL",
                   "<Generator kind=\"setpoint\" setpoint=\"SP\" start=\"20\" rate=\"5\"/>");
  TableInputs inputs;
  inputs.values[L"SP"] = 80;
  // Unlike the other kinds, a setpoint depends on what happened before, and this object carries
  // that from one call to the next. The same one has to be passed each time, and the test moves
  // its times forward only.
  vardel_sim::live::SetpointState state;
  EXPECT_EQ(20.0f, d.At(0, inputs, &state).r);
  EXPECT_EQ(NextChange::Continuous, NextChangeAfter(d.g(), 0, &state).kind);
  EXPECT_EQ(25.0f, d.At(1000, inputs, &state).r);
  EXPECT_EQ(80.0f, d.At(12000, inputs, &state).r);
  EXPECT_EQ(80.0f, d.At(20000, inputs, &state).r);
  // Once the setpoint is reached nothing moves until an input does, so the answer turns from
  // Continuous to Inputs.
  EXPECT_EQ(NextChange::Inputs, NextChangeAfter(d.g(), 20000, &state).kind);
  // Told of a change at its time: the ramp turns there.
  vardel_sim::live::SetpointChanged(d.g(), &state, 20000, 50);
  // The table has to agree with the change just announced, because the next evaluation reads the
  // setpoint from it again. The ramp leaves 80 at 20000 ms, so it is at 75 one second later and
  // reaches 50 after six.
  inputs.values[L"SP"] = 50;
  EXPECT_EQ(75.0f, d.At(21000, inputs, &state).r);
  EXPECT_EQ(50.0f, d.At(26000, inputs, &state).r);
  // Seen only when read: the ramp turns at the read.
  inputs.values[L"SP"] = 60;
  // The new setpoint is first noticed by this read, so the value is still 50 here. Half a second
  // later it has moved by 2.5. The time between the change and the read is not made up for.
  EXPECT_EQ(50.0f, d.At(30000, inputs, &state).r);
  EXPECT_EQ(52.5f, d.At(30500, inputs, &state).r);
  // A change told before the first read: from `start` at 0, heading for the
  // one setpoint it knows.
  vardel_sim::live::SetpointState fresh;
  // This state has not been evaluated yet. The ramp is taken to run from 20 at time 0 towards 0,
  // so at 3000 ms it has come down by 15 and stands at 5.
  vardel_sim::live::SetpointChanged(d.g(), &fresh, 2000, 0);
  inputs.values[L"SP"] = 0;
  EXPECT_EQ(5.0f, d.At(3000, inputs, &fresh).r);
  // Without its state or its input there is no value.
  Element e;
  // The state argument is left out and defaults to null.
  EXPECT_FALSE(Evaluate(d.g(), DataType::Real, 0, inputs, &e));
  EXPECT_FALSE(Evaluate(d.g(), DataType::Real, 0, vardel_sim::live::NoInputs(), &e, &state));
}

// --- Scenarios ------------------------------------------------------------------

TEST(SimEvaluateTest, ScenarioEventsAreActiveForTheirIntervalsAndAddUp) {
  const Project p =
      vardel_format::LoadProjectFile(W(std::string(VARDEL_SIM_DATA_DIR "/live/plant.vdx")));
  // A reference into p, which has to stay alive while the pointers returned by ActiveEvents are in
  // use.
  const vardel_format::Scenario& s = *p.scenario;
  using vardel_sim::live::ActiveEvents;
  using vardel_sim::live::EffectOn;
  // Reduces the active events to their kinds so that lists can be compared. The order is that of
  // the declarations and not of the start times: Force comes before Slow although Slow was active
  // first.
  const auto kinds = [&](int64_t t) {
    std::vector<vardel_format::EventKind> out;
    for (const auto* e : ActiveEvents(s, t)) out.push_back(e->kind);
    return out;
  };
  using K = vardel_format::EventKind;
  EXPECT_EQ((std::vector<K>{K::Slow}), kinds(0));
  // One millisecond before the force ends. An interval includes its start and excludes its end,
  // which is also why Stuck is gone at exactly 15000 ms.
  EXPECT_EQ((std::vector<K>{K::Force, K::Slow}), kinds(2999));
  EXPECT_EQ((std::vector<K>{K::Mode, K::Connection, K::Slow}), kinds(4000));
  EXPECT_EQ((std::vector<K>{K::Stuck, K::Spike, K::Mode, K::Connection, K::Slow, K::Fail}),
            kinds(12999));
  EXPECT_EQ((std::vector<K>{K::Mode, K::Connection, K::Slow, K::Fail}), kinds(15000));
  EXPECT_EQ((std::vector<K>{K::Mode, K::Connection, K::Fail, K::Disconnect}), kinds(7200000));

  const auto effect = [&](const wchar_t* tag, int index, int64_t t) {
    // EffectOn needs the time as well as the active events, because a drift grows with the time
    // since its start.
    return EffectOn(ActiveEvents(s, t), Operand{tag, index}, t);
  };
  EXPECT_TRUE(effect(L"level", -1, 6000).stuck);  // names compare as names do
  // The effect reports when the tag got stuck, not the value it is stuck at, so the caller can
  // evaluate the generator at that time.
  EXPECT_EQ(5000, effect(L"Level", -1, 6000).stuckAtMs);
  EXPECT_FALSE(effect(L"Level", -1, 15000).stuck);
  EXPECT_EQ(25.5, effect(L"Saw", -1, 12500).add);
  EXPECT_EQ(0, effect(L"Saw", -1, 13000).add);
  EXPECT_EQ(-5, effect(L"Wave", -1, 70000).add);  // -0.5 per second for 10 s
  EXPECT_TRUE(effect(L"Zones", 1, 21000).invalid);
  EXPECT_EQ(3, effect(L"Zones", 1, 21000).errorStatus);
  // An event on one element leaves its neighbours alone.
  EXPECT_FALSE(effect(L"Zones", 2, 21000).invalid);
  EXPECT_TRUE(effect(L"Count", -1, 2500).forced);
  EXPECT_EQ(-7, effect(L"Count", -1, 2500).force.i);

  // The clock's next scheduled changes: starts and ends alike.
  const int64_t expected[] = {2000,  3000,  4000,  5000,  10000, 12000,   13000,
                              15000, 20000, 25000, 60000, 90000, 7200000, INT64_MAX};
  int64_t t = 0;
  for (const int64_t next : expected) {
    // Each result is the next question. If the function could return the time it was given, this
    // chain would stop advancing.
    t = vardel_sim::live::NextEventChange(s.events, t);
    EXPECT_EQ(next, t);
  }
}

// A spike and a drift on one tag add up; the later of two forces wins.
TEST(SimEvaluateTest, EffectsOfOneTagCombine) {
  std::vector<vardel_format::ScenarioEvent> events(4);
  events[0].kind = vardel_format::EventKind::Spike;
  events[0].target = Operand{L"T", -1};
  events[0].amount = 2;
  events[1].kind = vardel_format::EventKind::Drift;
  // Aimed at element 3 only, while the spike and the forces name the whole tag with index -1.
  events[1].target = Operand{L"T", 3};
  events[1].amount = 1;
  events[1].atMs = 500;
  events[2].kind = vardel_format::EventKind::Force;
  events[2].target = Operand{L"T", -1};
  events[2].value.i = 1;
  // Copied after events[2] is complete, so the two forces differ only in their value and the order
  // in the list decides between them.
  events[3] = events[2];
  events[3].value.i = 2;
  // Holds pointers into `events`, which must not grow from here on. The list is made by hand, so
  // the intervals of the events play no part and only EffectOn is tested.
  std::vector<const vardel_format::ScenarioEvent*> active;
  for (const auto& e : events) active.push_back(&e);
  const auto on3 = vardel_sim::live::EffectOn(active, Operand{L"T", 3}, 1000);
  // The drift began at 500 ms with a rate of 1 per second, so at 1000 ms it adds 0.5 to the
  // spike's 2.
  EXPECT_EQ(2.5, on3.add);  // the whole tag's spike, and element 3's drift for 0.5 s
  EXPECT_EQ(2, on3.force.i);
  // Element 2 gets the spike of the whole tag and nothing of the drift.
  EXPECT_EQ(2, vardel_sim::live::EffectOn(active, Operand{L"T", 2}, 1000).add);
}

TEST(SimEvaluateTest, ChaosDrawsTheSameEventsFromTheSameSeedWhateverTheWindow) {
  vardel_format::Chaos chaos;
  chaos.seed = 42;
  chaos.spikePerHour = 60;
  chaos.stuckPerHour = 30;
  chaos.failPerHour = 10;
  chaos.disconnectPerHour = 1;
  const std::vector<Operand> tags = {{L"A", -1}, {L"B", 2}};
  using vardel_sim::live::DrawChaos;
  // The hour drawn in one call is the reference for the two calls below.
  const auto hour = DrawChaos(chaos, tags, 0, 3600000);
  // The cut is not at a round time. If draws depended on where a window starts, or if an event
  // near the cut were lost or given twice, the joined halves would differ from the whole hour.
  auto halves = DrawChaos(chaos, tags, 0, 1800123);
  const auto second = DrawChaos(chaos, tags, 1800123, 3600000);
  halves.insert(halves.end(), second.begin(), second.end());
  EXPECT_TRUE(hour == halves);
  EXPECT_TRUE(hour == DrawChaos(chaos, tags, 0, 3600000));
  // Without this the equalities above could hold between empty lists and prove nothing.
  ASSERT_FALSE(hour.empty());
  for (size_t k = 1; k < hour.size(); ++k) EXPECT_LE(hour[k - 1].atMs, hour[k].atMs);

  // Ten hours: about the declared rates, targets from the list, each kind's
  // own fields.
  const auto many = DrawChaos(chaos, tags, 0, 36000000);
  std::map<vardel_format::EventKind, int> count;
  for (const auto& e : many) {
    ++count[e.kind];
    // Declared events carry the line they were read from, and drawn ones have none, so theirs is
    // 0.
    EXPECT_EQ(0, e.line);
    if (e.kind == vardel_format::EventKind::Spike || e.kind == vardel_format::EventKind::Stuck) {
      EXPECT_TRUE(e.target == tags[0] || e.target == tags[1]);
    }
    if (e.kind == vardel_format::EventKind::Spike) {
      // A spike may go up or down, so only its size is fixed.
      EXPECT_EQ(10.0, std::abs(e.amount));
    }
    if (e.kind == vardel_format::EventKind::Disconnect) {
      // A drawn disconnect has no end of its own.
      EXPECT_EQ(INT64_MAX, e.EndMs());
    }
    if (e.kind == vardel_format::EventKind::Fail) {
      EXPECT_EQ(L"*", e.member);
    }
    if (e.kind == vardel_format::EventKind::Stuck) {
      EXPECT_EQ(e.atMs + 5000, e.EndMs());
    }
  }
  // Ten hours at 60 per hour give 600 expected events. The spread of such a count is about its
  // square root, 24.5, and three times that is about 75. In the same way 300 gives 52 and 100
  // gives 30.
  EXPECT_NEAR(600, count[vardel_format::EventKind::Spike], 75);  // 3 sigma
  EXPECT_NEAR(300, count[vardel_format::EventKind::Stuck], 52);
  EXPECT_NEAR(100, count[vardel_format::EventKind::Fail], 30);
  // No drift was asked for. Indexing the map with a kind that did not occur adds an entry of 0, so
  // the comparison works for a missing kind too.
  EXPECT_EQ(0, count[vardel_format::EventKind::Drift]);

  // Another seed draws other events; no targets, no tag events; the
  // chaos's own tags win over the ones given.
  chaos.seed = 43;
  EXPECT_FALSE(hour == DrawChaos(chaos, tags, 0, 3600000));
  // With no targets the spike and stuck rates are still set, yet such events would have nothing to
  // act on, so only the kinds that need no tag may appear.
  for (const auto& e : DrawChaos(chaos, {}, 0, 3600000))
    EXPECT_TRUE(e.kind == vardel_format::EventKind::Fail ||
                e.kind == vardel_format::EventKind::Disconnect);
  chaos.tags = {{L"C", -1}};
  for (const auto& e : DrawChaos(chaos, tags, 0, 3600000))
    if (e.kind == vardel_format::EventKind::Spike) {
      // A and B are still passed in, so a spike on either of them would show that the given list
      // was used.
      EXPECT_EQ(L"C", e.target.tag);
    }
}

}  // namespace
}  // namespace sim_tests
