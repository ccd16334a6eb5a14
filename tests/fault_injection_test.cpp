// Every member of every class with the platform's allocations failing one at
// a time: the 1st, the 2nd, ... until the call goes through without meeting
// the failure. Each attempt must leave nothing allocated, every exception
// object deleted and every reference given back, and must report the failure:
// a failing status, or the memory exception where the member may let it pass.
#include <gtest/gtest.h>

#include <cwctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "member_table.h"
#include "ole_counters.h"
#include "platform/alloc_control.h"
#include "testing/fake_server.h"

namespace {

using member_table::ArgSource;
using member_table::Members;
using member_table::Reply;
using member_table::Row;
using member_table::Types;
using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::ExceptionFill;
using vardel_testing::FakeServer;
using vardel_testing::InvokeParams;
using vardel_testing::Value;

constexpr HRESULT kServerFailure = static_cast<HRESULT>(0x80045001u);

// How the server meets the call.
enum class Scenario {
  kAnswered,           // success, every output filled
  kException,          // a server exception with every text filled in
  kDeferredException,  // a server exception filled in on request, with wCode
  kNoInterface,        // the wrapper holds nothing: refused
  kNullPointers,       // every pointer argument null: refused
};

const char* NameOf(Scenario s) {
  switch (s) {
    case Scenario::kAnswered: return "answered";
    case Scenario::kException: return "server exception";
    case Scenario::kDeferredException: return "deferred server exception";
    case Scenario::kNoInterface: return "no interface";
    case Scenario::kNullPointers: return "null pointers";
  }
  return "?";
}

// Arguments that need memory of their own are made before the failure is
// armed, so that every failure lands inside the member or the server.
class FixedSource : public ArgSource {
 public:
  FixedSource(bool nullPointers, IDispatch* key, long failAt)
      : nullPointers_(nullPointers), key_(key), failAt_(failAt) {}

  long Long() override { return 3; }
  short Short() override { return -2; }
  BOOL Bool() override { return TRUE; }
  bool Null() override { return nullPointers_; }
  std::wstring Text() override { return L"a text that needs memory of its own"; }
  void Variant(VARIANT* out) override {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(L"a key text");
  }
  std::vector<BYTE> Buffer() override { return {1, 2, 3}; }
  IDispatch* Object() override { return key_; }
  int ListLength() override { return 2; }
  void BeforeCall() override { platform_alloc::FailNth(failAt_); }

 private:
  bool nullPointers_;
  IDispatch* key_;
  long failAt_;
};

Value TextArray() {
  return Value::Array(VT_BSTR, 0, {Value::Str(L"first element"), Value::Str(L"second element")});
}

Value NumberArray() { return Value::Array(VT_I4, 1, {Value::I4(4), Value::I4(5), Value::I4(6)}); }

Value ResultFor(Reply reply, FakeServer& object) {
  switch (reply) {
    case Reply::kText: return Value::Str(L"the server's result text");
    case Reply::kLong: return Value::I4(42);
    case Reply::kShort: return Value::I2(4);
    case Reply::kBool: return Value::Bool(true);
    case Reply::kObject: return Value::Dispatch(&object);
    case Reply::kUnknown: return Value::Unknown(&object);
    case Reply::kTextArray: return TextArray();
    case Reply::kNumberArray: return NumberArray();
    case Reply::kNothing: break;
  }
  return Value::Empty();
}

Value ByReferenceValue(VARTYPE vt, Reply reply) {
  switch (vt & ~VT_BYREF) {
    case VT_BSTR: return Value::Str(L"a text written by reference");
    case VT_I4: return Value::I4(9);
    case VT_BOOL: return Value::Bool(true);
    case VT_VARIANT: return reply == Reply::kNumberArray ? NumberArray() : TextArray();
    default: return Value::Empty();
  }
}

Answer AnswerFor(const Call& call, Scenario scenario, Reply reply, FakeServer& object) {
  Answer answer;
  if (scenario == Scenario::kException) {
    answer = Answer::Exception(kServerFailure, L"the server's description", 0, L"the server")
                 .HelpFile(L"the server's help file", 12);
  } else if (scenario == Scenario::kDeferredException) {
    ExceptionFill fill;
    fill.wCode = 0x1234;
    fill.description = L"a description filled in on request";
    fill.source = L"the server";
    fill.helpFile = L"the server's help file";
    fill.deferred = true;
    answer.hr = DISP_E_EXCEPTION;
    answer.exception = fill;
  } else {
    answer = Answer::Ok(ResultFor(reply, object));
  }
  // Written on failure as well: the caller owns what arrives by reference.
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (call.args[i].vt & VT_BYREF) answer.Write(i, ByReferenceValue(call.args[i].vt, reply));
  }
  return answer;
}

// Returns the number of attempts, the last one being the call that went
// through.
template <class W>
long SurviveEveryAllocationFailure(const Row<W>& row, Scenario scenario) {
  SCOPED_TRACE(NameOf(scenario));
  FakeServer server;
  FakeServer object;  // handed out by the members with an object result
  FakeServer key;     // passed as a key, without a reference
  server.SetHandler([&](const Call& call, const InvokeParams& params) {
    return server.Respond(AnswerFor(call, scenario, row.reply, object), params);
  });
  const long bstrs = platform_alloc::LiveBstrs();
  const long arrays = platform_alloc::LiveSafeArrays();
  const long exceptions = AfxLiveExceptionCount();

  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    long status = S_OK;
    bool memoryException = false;
    bool otherException = false;
    {
      std::optional<W> wrapper;
      if (scenario == Scenario::kNoInterface) {
        wrapper.emplace();
      } else {
        wrapper.emplace(&server, FALSE);
      }
      FixedSource source(scenario == Scenario::kNullPointers, &key, n);
      try {
        status = row.call(*wrapper, source);
      } catch (CMemoryException* e) {
        memoryException = true;
        e->Delete();
      } catch (...) {
        otherException = true;
      }
    }
    const bool reached = !platform_alloc::FailureArmed();
    platform_alloc::FailNth(0);
    server.ClearCalls();

    if (otherException) {
      ADD_FAILURE() << "an exception outside the memory exception left the member";
      return n;
    }
    EXPECT_EQ(bstrs, platform_alloc::LiveBstrs()) << "automation strings leaked";
    EXPECT_EQ(arrays, platform_alloc::LiveSafeArrays()) << "safe arrays leaked";
    EXPECT_EQ(exceptions, AfxLiveExceptionCount()) << "exception objects leaked";
    EXPECT_EQ(1, server.RefCount()) << "server references out of balance";
    EXPECT_EQ(1, object.RefCount()) << "references of the handed-out object out of balance";
    EXPECT_EQ(1, key.RefCount()) << "the key's references out of balance";

    if (!reached) {
      EXPECT_FALSE(memoryException);
      if (scenario == Scenario::kAnswered) {
        EXPECT_EQ(S_OK, status) << "the call fails even with memory to spare";
      } else if (scenario != Scenario::kNullPointers) {  // a member may have no pointer to refuse
        EXPECT_LT(status, 0);
      }
      return n;
    }
    if (memoryException) {
      EXPECT_TRUE(row.mayThrowMemory) << "the memory exception left a member that must report it";
    } else {
      EXPECT_LT(status, 0) << "an allocation failed and the member reported success";
    }
    if (n >= 400) {
      ADD_FAILURE() << "the call never went through";
      return n;
    }
  }
}

// One test per member, all scenarios in turn.
struct Entry {
  std::string name;
  void (*run)(std::size_t index);
  std::size_t index;
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

template <class W>
void RunMember(std::size_t index) {
  const Row<W>& row = Members<W>::All()[index];
  SurviveEveryAllocationFailure(row, Scenario::kAnswered);
  // The server's three texts and the description they give: the failures
  // really land in the exception's path.
  EXPECT_GT(SurviveEveryAllocationFailure(row, Scenario::kException), 4);
  SurviveEveryAllocationFailure(row, Scenario::kDeferredException);
  SurviveEveryAllocationFailure(row, Scenario::kNoInterface);
  SurviveEveryAllocationFailure(row, Scenario::kNullPointers);
}

// "GetPortProperties(long, long, CString*, ...)" -> "GetPortProperties_long_long_CStringPtr_..."
std::string TestName(const char* cls, const char* signature) {
  std::string name = std::string(cls) + "_";
  bool gap = false;
  for (const char* p = signature; *p; ++p) {
    const char c = *p;
    if (std::iswalnum(static_cast<unsigned char>(c))) {
      if (gap && name.back() != '_') name += '_';
      gap = false;
      name += c;
    } else if (c == '*') {
      name += "Ptr";
    } else if (c == '&') {
      name += "Ref";
    } else {
      gap = true;
    }
  }
  return name;
}

template <class W>
void AddClass(std::vector<Entry>& entries) {
  const auto& rows = Members<W>::All();
  for (std::size_t i = 0; i < rows.size(); ++i)
    entries.push_back({TestName(Members<W>::kName, rows[i].signature), &RunMember<W>, i});
}

template <class... W>
std::vector<Entry> AllEntries(Types<W...>) {
  std::vector<Entry> entries;
  (AddClass<W>(entries), ...);
  return entries;
}

class AllocationFailure : public ::testing::TestWithParam<Entry> {};

TEST_P(AllocationFailure, EveryStepReportsItAndLeaksNothing) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();  // the strings and arrays must pass the gate
  GetParam().run(GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(EveryMember, AllocationFailure,
                         ::testing::ValuesIn(AllEntries(member_table::AllClasses{})),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                           return info.param.name;
                         });

}  // namespace
