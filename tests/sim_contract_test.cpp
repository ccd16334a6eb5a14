// Every server member of every wrapper class, called on the simulator's
// object of its kind: the simulator may refuse the work (DISP_E_EXCEPTION),
// but never the call itself (member, kind, count, types), and the result it
// gives always converts to what the wrapper asked for. Where the root comes
// from another process, every member must also answer as the simulator in
// this process answers the same call.
#include <cstring>
#include <functional>
#include <vector>

#include "member_table.h"
#include "sim_support.h"

namespace sim_tests {
namespace {

using member_table::ArgSource;
using member_table::Members;

// Members that answer otherwise through the local server, each with the
// reason and the status it gets there. The call never reaches the server:
// the system's stub copies the arguments (VariantCopy) before it calls the
// object, and VariantCopy refuses an array variant without an element type
// (VT_ARRAY alone, 0x2000), which is how the wrapper passes a byte buffer.
struct CrossProcessDifference {
  const char* signature;
  HRESULT there;
};
constexpr CrossProcessDifference kCrossProcessDifferences[] = {
    {"WriteRawValue(const BYTE*, long, long)", DISP_E_BADVARTYPE},
};

const CrossProcessDifference* KnownDifference(const char* signature) {
  for (const CrossProcessDifference& d : kCrossProcessDifferences)
    if (std::strcmp(d.signature, signature) == 0) return &d;
  return nullptr;
}

// Passes every call to the simulator object and keeps the structural refusals.
class Checker : public IDispatch {
 public:
  explicit Checker(IDispatch* target) : target_(target) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return target_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    return target_->GetTypeInfoCount(n);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
    return target_->GetTypeInfo(i, l, t);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l,
                                          DISPID* d) override {
    return target_->GetIDsOfNames(r, n, c, l, d);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* argErr) override {
    ++calls;
    last = target_->Invoke(id, riid, lcid, flags, params, result, info, argErr);
    if (last == DISP_E_MEMBERNOTFOUND || last == DISP_E_BADPARAMCOUNT ||
        last == DISP_E_TYPEMISMATCH || last == DISP_E_PARAMNOTFOUND || last == DISP_E_NONAMEDARGS ||
        last == E_INVALIDARG)
      refusals.push_back("DISPID " + std::to_string(id) + " flags " + std::to_string(flags) +
                         " answered " + std::to_string(last));
    return last;
  }
  ULONG refs() const { return refs_; }

  int calls = 0;
  HRESULT last = S_OK;
  std::vector<std::string> refusals;

 private:
  IDispatch* target_;
  ULONG refs_ = 1;
};

class Source : public ArgSource {
 public:
  explicit Source(std::wstring text) : text_(std::move(text)) {}
  long Long() override { return 0; }
  short Short() override { return 0; }
  BOOL Bool() override { return FALSE; }
  bool Null() override { return false; }
  std::wstring Text() override { return text_; }
  void Variant(VARIANT* out) override {
    out->vt = VT_I4;
    out->lVal = 0;
  }
  std::vector<BYTE> Buffer() override { return {0, 0, 0, 0}; }
  IDispatch* Object() override { return nullptr; }
  int ListLength() override { return 1; }

 private:
  std::wstring text_;
};

class SimContractTest : public SimTest {
 protected:
  using Make = std::function<IDispatch*(IDispVardelServices&)>;

  // Calls every member of W on the object that `make` hands out from the
  // test's root (a fresh one per member) and checks what came back; with a
  // root from another process, the same call on an object of a root in this
  // process must give the same status.
  template <class W>
  void CheckAll(const Make& make) {
    for (const auto& row : Members<W>::All()) {
      SCOPED_TRACE(row.signature);
      const HRESULT answer = Check(row, make(root));
      if (TestRootSource().inProcess) continue;
      IDispVardelServices local(vardel_sim::CreateServices(), TRUE);
      IDispatch* object = make(local);
      ASSERT_NE(nullptr, object);
      Checker twin(object);
      {
        W wrapper(&twin, FALSE);
        Source source(Temp("written_in_process.vdx"));
        row.call(wrapper, source);
      }
      object->Release();
      const CrossProcessDifference* known = KnownDifference(row.signature);
      if (known) {
        EXPECT_EQ(known->there, answer) << "the listed difference no longer holds";
      } else {
        EXPECT_EQ(twin.last, answer)
            << "answered 0x" << std::hex << answer << " through the local server, 0x" << twin.last
            << " in process";
      }
    }
  }
  template <class W>
  HRESULT Check(const member_table::Row<W>& row, IDispatch* object) {
    EXPECT_NE(nullptr, object);
    if (!object) return E_POINTER;
    Checker checker(object);
    long status = 0;
    {
      W wrapper(&checker, FALSE);
      Source source(Temp("written_by_a_member.vdx"));
      status = row.call(wrapper, source);
    }
    EXPECT_EQ(1u, checker.refs());
    object->Release();
    EXPECT_EQ(1, checker.calls);
    EXPECT_TRUE(checker.refusals.empty()) << checker.refusals.front();
    // A failure is the server's own (its exception), never a result that
    // does not convert.
    if (SUCCEEDED(checker.last)) {
      EXPECT_GE(status, 0) << "result did not convert: " << std::hex << status;
    }
    if (TestRootSource().inProcess) {
      EXPECT_EQ(1, vardel_sim::LiveObjects()) << "objects left by " << row.signature;
    }
    return checker.last;
  }
  static IDispatch* Controller(IDispVardelServices& from, const std::wstring& path) {
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, from.Open(path.c_str(), &d));
    return d;
  }
  IDispatch* Controller(IDispVardelServices& from) { return Controller(from, SampleCopy()); }
  // Something the controller hands out, with the controller released.
  IDispatch* From(IDispVardelServices& root,
                  long (IDispController::*get)(long, long, long, IDispatch**)) {
    IDispController c(Controller(root), TRUE);
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, (c.*get)(0, 0, 0, &d));
    return d;
  }
  IDispatch* DataServer(IDispVardelServices& root) {
    IDispController c(Controller(root), TRUE);
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, c.CreateDataServer(&d));
    IDispDataServer ds(d, FALSE);
    IDispatch* item = nullptr;
    EXPECT_EQ(S_OK, ds.Add(0, L"Line3_JogSpeed", 0, &item));
    item->Release();  // the data server keeps the item's record
    return d;
  }
  IDispatch* Item(IDispVardelServices& root) {
    IDispDataServer ds(DataServer(root), TRUE);
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, ds.GetItem(0L, &d));
    return d;
  }
};

TEST_F(SimContractTest, RootAnswersEveryMember) {
  CheckAll<IDispVardelServices>([](IDispVardelServices& root) {
    root.m_lpDispatch->AddRef();
    return root.m_lpDispatch;
  });
}

TEST_F(SimContractTest, ControllerAnswersEveryMember) {
  CheckAll<IDispController>([&](IDispVardelServices& r) { return Controller(r); });
  CheckAll<IDispPSController>([&](IDispVardelServices& r) { return Controller(r); });
}

TEST_F(SimContractTest, DataServerAndItemAnswerEveryMember) {
  CheckAll<IDispDataServer>([&](IDispVardelServices& r) { return DataServer(r); });
  CheckAll<IDispDataItem>([&](IDispVardelServices& r) { return Item(r); });
}

TEST_F(SimContractTest, BusAndBridgeAnswerEveryMember) {
  CheckAll<IDispBus>([&](IDispVardelServices& r) { return From(r, &IDispController::GetBus); });
  CheckAll<IDispTopolisSrv>([&](IDispVardelServices& r) {
    IDispController c(Controller(r), TRUE);
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, c.GetTopolisSrv(0, &d));
    return d;
  });
}

}  // namespace
}  // namespace sim_tests
