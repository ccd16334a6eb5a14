// The clock control object: the process's clock for automation clients
// (ProgID VardelSim.Clock; members in sim/README.md).
#include <cmath>

#include "sim/Objects.h"

namespace vardel_sim {

// Clients and registrations may hold this class id by value, so the numbers must stay as they are.
const CLSID kClockClsid = {
    0xCEC25D37, 0xAE9E, 0x4B5A, {0xB4, 0xD6, 0x43, 0x01, 0xFE, 0xEF, 0x4E, 0xB7}};

namespace {

// Holds no fields of its own: each handler reads its arguments from the Call, checks them and
// passes on to the process-wide clock functions, so two such objects show and change the same
// clock.
class ClockControl : public DispatchObject<ClockControl> {
 public:
  static const std::vector<Member<ClockControl>>& Table();

 private:
  static void RetDouble(Call& c, double value) {
    ScopedVariant v;
    v.Get()->vt = VT_R8;
    v.Get()->dblVal = value;
    c.RetVariant(*v.Get());
  }
  // A number argument (any type that converts to a double).
  static double Number(const Call& c, int n, const wchar_t* member) {
    ScopedVariant v;
    // Infinity and NaN convert without an error, so they need the separate isfinite test.
    if (FAILED(ChangeVariantType(v.Get(), c.Var(n), VT_R8)) || !std::isfinite(v.Get()->dblVal))
      Refuse(kErrInvalidArg, std::wstring(member) + L": the argument must be a number");
    return v.Get()->dblVal;
  }
  static int64_t Milliseconds(const Call& c, int n, const wchar_t* member) {
    const double ms = Number(c, n, member);
    // Up to 9.0e15, which is below 2^53, a double holds whole numbers exactly, so the cast loses
    // nothing. 1500 passes; 1500.5 is refused because its floor is 1500, and -1 because it is
    // below 0.
    if (ms < 0 || ms > 9.0e15 || ms != std::floor(ms))
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": the time must be a whole number of milliseconds, >= 0");
    return static_cast<int64_t>(ms);
  }
  static void NeedVirtual(const wchar_t* member) {
    if (CurrentClockKind() != ClockKind::kVirtual)
      Refuse(kErrState, std::wstring(member) + L": the clock is not virtual (UseVirtual first)");
  }
  // "<time> <what>" per change, in time order.
  static void RetChanges(Call& c, const std::vector<ClockChange>& changes) {
    // A change at 1500 ms whose text is "x" becomes the line "1500 x"; the lines keep the order of
    // the vector.
    std::vector<std::wstring> lines;
    lines.reserve(changes.size());
    for (const ClockChange& k : changes) lines.push_back(std::to_wstring(k.timeMs) + L" " + k.what);
    ScopedVariant v;
    StringArray(lines, v.Get());
    c.RetVariant(*v.Get());
  }

  void GetNow(Call& c) { RetDouble(c, static_cast<double>(ClockNow())); }
  void GetKind(Call& c) {
    const ClockKind k = CurrentClockKind();
    c.RetStr(k == ClockKind::kReal ? L"real" : k == ClockKind::kScaled ? L"scaled" : L"virtual");
  }
  void GetFactor(Call& c) { RetDouble(c, ClockFactor()); }
  void GetWaiters(Call& c) { c.RetI4(ClockWaiters()); }
  void UseReal(Call&) { UseRealClock(); }
  void UseScaled(Call& c) {
    // Number has already refused text and non-finite values; the range of the factor is left to
    // UseScaledClock, whose false result becomes the refusal.
    if (!UseScaledClock(Number(c, 0, L"UseScaled")))
      Refuse(kErrInvalidArg, L"UseScaled: the factor must be above 0");
  }
  void UseVirtual(Call&) { UseVirtualClock(); }
  void Advance(Call& c) {
    // The argument is checked before the clock kind, so a bad time gives kErrInvalidArg even while
    // the clock is real or scaled.
    const int64_t ms = Milliseconds(c, 0, L"Advance");
    NeedVirtual(L"Advance");
    AdvanceClock(ms);
  }
  void AdvanceToNext(Call& c) {
    NeedVirtual(L"AdvanceToNext");
    RetChanges(c, AdvanceClockToNextChange());
  }
  void SetTime(Call& c) {
    const int64_t ms = Milliseconds(c, 0, L"SetTime");
    NeedVirtual(L"SetTime");
    // SetVirtualTime may turn the jump down, and the client must hear of it, since the time has
    // not been set as asked.
    if (!SetVirtualTime(ms))
      Refuse(kErrState, L"SetTime: a data server is alive; the time can only move on (Advance)");
  }
};

const std::vector<Member<ClockControl>>& ClockControl::Table() {
  using K = ClockControl;
  constexpr WORD G = DISPATCH_PROPERTYGET, M = DISPATCH_METHOD;
  // Built once, on the first call. The numbers are dispatch ids that clients may have stored, so a
  // new member needs a new number.
  static const std::vector<Member<K>> t = {
      {L"Now", 1, G, "", &K::GetNow},
      {L"Kind", 2, G, "", &K::GetKind},
      {L"Factor", 3, G, "", &K::GetFactor},
      {L"Waiters", 4, G, "", &K::GetWaiters},
      {L"UseReal", 100, M, "", &K::UseReal},
      {L"UseScaled", 101, M, VTS_VARIANT, &K::UseScaled},
      {L"UseVirtual", 102, M, "", &K::UseVirtual},
      {L"Advance", 103, M, VTS_VARIANT, &K::Advance},
      {L"AdvanceToNext", 104, M, "", &K::AdvanceToNext},
      {L"SetTime", 105, M, VTS_VARIANT, &K::SetTime},
  };
  return t;
}

}  // namespace

IDispatch* CreateClockControl() { return new ClockControl(); }

}  // namespace vardel_sim
