// The COM entry points for servers in the process: initialisation rules,
// class objects registered by the test itself, creation by CLSID, CLSIDs and
// ProgIDs as text, and every reference given back. Built for both systems: on
// Windows the same checks run against the system's COM.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "counting_object.h"
#include "platform/platform.h"

namespace {

using vardel_test_support::CountingFactory;
using vardel_test_support::CountingObject;

// {C0DE0001-7E57-4A11-9B00-C1A55FAC7081}: a class that exists only while a
// test registers it.
const CLSID kTestClsid = {
    0xC0DE0001, 0x7E57, 0x4A11, {0x9B, 0x00, 0xC1, 0xA5, 0x5F, 0xAC, 0x70, 0x81}};
// Has to match kTestClsid digit for digit and in upper case, because the output of StringFromGUID2
// is compared with it exactly. It is 38 characters long, so a buffer for it needs 39.
constexpr const wchar_t kTestClsidText[] = L"{C0DE0001-7E57-4A11-9B00-C1A55FAC7081}";

// COM initialised on the test's thread for the test, and the factory's and
// product's references back at one (the test's own) when it ends.
class ComTest : public ::testing::Test {
 protected:
  // S_OK, not S_FALSE, is required: S_FALSE would mean an earlier test left this thread
  // initialised. A failure here skips the test body, but TearDown still runs.
  void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
  void TearDown() override {
    // The apartment is closed before the counts are read, because closing it gives back the
    // references of registrations still open.
    CoUninitialize();
    EXPECT_EQ(1u, factory.refs) << "class object references out of balance";
    EXPECT_EQ(1u, factory.product.refs) << "object references out of balance";
  }
  // Registers the fixture's factory and returns the cookie. The registration holds one reference
  // until the caller revokes the cookie or the apartment closes. The checks are non-fatal because
  // a fatal assertion cannot be used in a function that returns a value.
  DWORD Register(DWORD context = CLSCTX_INPROC_SERVER, DWORD flags = REGCLS_MULTIPLEUSE) {
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, CoRegisterClassObject(kTestClsid, &factory, context, flags, &cookie));
    EXPECT_NE(0u, cookie);
    return cookie;
  }
  // What CoCreateInstance answers for the test class; releases what it got.
  HRESULT Create(DWORD context = CLSCTX_ALL, REFIID riid = IID_IDispatch) {
    // Starts as a non-null dummy, so the null check on failure proves that the call wrote the
    // pointer.
    void* object = reinterpret_cast<void*>(0x1);
    const HRESULT hr = CoCreateInstance(kTestClsid, nullptr, context, riid, &object);
    if (SUCCEEDED(hr)) {
      // The same address is expected for IID_IDispatch and IID_IUnknown, so the caller has to get
      // the factory's product itself and no wrapper around it.
      EXPECT_EQ(static_cast<IDispatch*>(&factory.product), object);
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(nullptr, object) << "a failed creation hands out nothing";
    }
    return hr;
  }

  // A member of the fixture with its product inside it, so both outlive CoUninitialize and their
  // counts can still be read in TearDown.
  CountingFactory factory;
};

TEST(ComInit, CountsPerThreadAndKeepsTheFirstModel) {
  EXPECT_EQ(S_OK, CoInitializeEx(reinterpret_cast<void*>(0x1), COINIT_MULTITHREADED))
      << "the reserved argument is ignored";
  // Brings the thread back to uninitialised; otherwise the next call, asking for the other model,
  // would be refused.
  CoUninitialize();
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // S_FALSE is a success: the thread already has this model, and the call needs a CoUninitialize
  // of its own.
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr)) << "CoInitialize is the single-threaded model";
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // Two successful calls, two CoUninitialize: the refused one is not counted.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)) << "the model may change now";
  CoUninitialize();
  CoUninitialize();  // one too many: no effect
  // S_OK shows that the surplus call did not push the count below zero; this call counts as the
  // first one again.
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  CoUninitialize();
}

TEST(ComInit, UninitialisedThreadIsRefused) {
  CountingFactory factory;
  DWORD cookie = 7;
  // Holds only while no thread of the process keeps a multithreaded apartment open, since an
  // uninitialised thread would then use that one, as the next test shows. Tests therefore have to
  // close what they open.
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoRegisterClassObject(kTestClsid, &factory, CLSCTX_INPROC_SERVER,
                                                       REGCLS_MULTIPLEUSE, &cookie));
  void* object = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object));
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoGetClassObject(kTestClsid, CLSCTX_ALL, nullptr, IID_IClassFactory, &object));
  // A refused registration must not have taken a reference.
  EXPECT_EQ(1u, factory.refs);
}

TEST(ComInit, ThreadWithoutItsOwnInitUsesTheMultithreadedApartment) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kTestClsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie));
  // Starts as a failure, so the later S_OK can only come from the call made in the thread.
  HRESULT fromOtherThread = E_FAIL;
  // This thread never initialises COM. It reaches the class because the test's thread holds the
  // multithreaded apartment open until after the join.
  std::thread other([&] {
    void* object = nullptr;
    fromOtherThread = CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object);
    // The thread gives its reference back itself, so the product's count is one again by the time
    // the test reads it.
    if (object) static_cast<IUnknown*>(object)->Release();
  });
  other.join();
  EXPECT_EQ(S_OK, fromOtherThread);
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  CoUninitialize();
  EXPECT_EQ(1u, factory.refs);
  EXPECT_EQ(1u, factory.product.refs);
}

TEST_F(ComTest, RegisteredClassIsCreatedUntilRevoked) {
  // Asked before registering, which shows that no earlier test left the class behind.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create());
  const DWORD cookie = Register();
  EXPECT_EQ(2u, factory.refs) << "the registration holds one reference";

  EXPECT_EQ(S_OK, Create());
  EXPECT_EQ(S_OK, Create(CLSCTX_INPROC_SERVER, IID_IUnknown));
  // Both creations have to reach the factory; an object kept from the first call would leave this
  // at 1.
  EXPECT_EQ(2, factory.creates);
  EXPECT_EQ(nullptr, factory.last_outer);
  // The class is found and its factory refuses the interface, so the answer differs from
  // REGDB_E_CLASSNOTREG.
  EXPECT_EQ(E_NOINTERFACE, Create(CLSCTX_ALL, IID_IClassFactory)) << "the factory's answer";

  void* object = nullptr;
  ASSERT_EQ(S_OK, CoGetClassObject(kTestClsid, CLSCTX_ALL, nullptr, IID_IClassFactory, &object));
  EXPECT_EQ(static_cast<IClassFactory*>(&factory), object);
  static_cast<IUnknown*>(object)->Release();
  // Set to a dummy again, so the null below must have been written by the failing call.
  object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE,
            CoGetClassObject(kTestClsid, CLSCTX_ALL, nullptr, IID_IDispatch, &object));
  EXPECT_EQ(nullptr, object);

  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  // Revoking drops the registration's reference and leaves the test's own.
  EXPECT_EQ(1u, factory.refs);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create());
  EXPECT_EQ(E_INVALIDARG, CoRevokeClassObject(cookie)) << "a cookie revokes once";
}

// A registration belongs to the apartment that made it: another apartment's
// revocation is refused and leaves it registered (as the system's COM answers).
TEST_F(ComTest, OnlyTheRegisteringApartmentRevokes) {
  const DWORD cookie = Register();  // this thread's single-threaded apartment
  // Both start as S_OK, a value the checks reject, so a thread that failed to enter an apartment
  // cannot pass unnoticed.
  HRESULT fromMta = S_OK, fromSta = S_OK;
  std::thread other([&] {
    // The thread enters one apartment after the other and leaves the first before asking for the
    // second; without that the change of model would be refused.
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK) {
      fromMta = CoRevokeClassObject(cookie);
      CoUninitialize();
    }
    if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK) {
      // The same model as the registering thread is not enough: each single-threaded apartment
      // belongs to one thread, so this is a different apartment.
      fromSta = CoRevokeClassObject(cookie);
      CoUninitialize();
    }
  });
  other.join();
  EXPECT_EQ(RPC_E_WRONG_THREAD, fromMta);
  EXPECT_EQ(RPC_E_WRONG_THREAD, fromSta);
  EXPECT_EQ(S_OK, Create()) << "still registered";
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

TEST(ComInit, MultithreadedRegistrationIsRevokedFromTheMultithreadedApartment) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kTestClsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie));
  // Each result starts with a value its check rejects: S_OK where a refusal is expected, E_FAIL
  // where success is.
  HRESULT fromSta = S_OK, fromImplicit = E_FAIL;
  std::thread other([&] {
    // While the thread is in a single-threaded apartment it is outside the multithreaded one, so
    // the revocation is refused and the registration stays for the second try.
    if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK) {
      fromSta = CoRevokeClassObject(cookie);
      CoUninitialize();
    }
    fromImplicit = CoRevokeClassObject(cookie);  // the thread is in no apartment of its own now
  });
  other.join();
  EXPECT_EQ(RPC_E_WRONG_THREAD, fromSta);
  EXPECT_EQ(S_OK, fromImplicit);
  EXPECT_EQ(1u, factory.refs);
  // The apartment stays open until here because the thread's second revocation relies on it.
  CoUninitialize();
}

#if !defined(_WIN32)
// As documented: each registration has a cookie of its own. (Wine answers a
// second registration with S_OK, cookie 0 and no reference taken.)
TEST_F(ComTest, RegistrationsOfOneClassAreIndependent) {
  const DWORD first = Register();
  const DWORD second = Register();
  EXPECT_NE(first, second);
  // The test's own reference plus one for each registration.
  EXPECT_EQ(3u, factory.refs);
  // Removal goes by cookie, not by class: the second registration must go on answering for the
  // same CLSID.
  EXPECT_EQ(S_OK, CoRevokeClassObject(first));
  EXPECT_EQ(S_OK, Create()) << "the other registration still serves";
  EXPECT_EQ(S_OK, CoRevokeClassObject(second));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create());
}
#endif

// Single use hides a class object from other processes only.
TEST_F(ComTest, SingleUseObjectServesItsOwnProcess) {
  const DWORD cookie = Register(CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE);
  EXPECT_EQ(S_OK, Create());
  // The second creation is the point: the first must not use the registration up.
  EXPECT_EQ(S_OK, Create());
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

// Which registrations a request for a context finds.
struct ContextRow {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  DWORD registered;
  DWORD flags;
  DWORD requested;
  HRESULT expected;
};

// Adds the parameter to the existing fixture, so each row also gets its set-up and reference
// checks.
class ComContextTest : public ComTest, public ::testing::WithParamInterface<ContextRow> {};

TEST_P(ComContextTest, FindsTheRegistrationForTheContext) {
  const ContextRow& row = GetParam();
  const DWORD cookie = Register(row.registered, row.flags);
  EXPECT_EQ(row.expected, Create(row.requested));
  // Revoked with success in every row, including the one where the request does not find the
  // class: there the registration exists but does not match.
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

// The two local-server rows differ only in their flag: multiple use also serves requests from
// inside the process, while separate multiple use does not and gives REGDB_E_CLASSNOTREG.
INSTANTIATE_TEST_SUITE_P(
    Contexts, ComContextTest,
    ::testing::Values(ContextRow{"InprocForAll", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 CLSCTX_ALL, S_OK},
                      ContextRow{"InprocForInproc", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 CLSCTX_INPROC_SERVER, S_OK},
                      ContextRow{"LocalMultipleUseServesInproc", CLSCTX_LOCAL_SERVER,
                                 REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, S_OK},
                      ContextRow{"LocalSeparateDoesNotServeInproc", CLSCTX_LOCAL_SERVER,
                                 REGCLS_MULTI_SEPARATE, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG}),
    [](const ::testing::TestParamInfo<ContextRow>& info) { return std::string(info.param.name); });

TEST_F(ComTest, AggregationIsTheFactorysDecision) {
  const DWORD cookie = Register();
  CountingObject outer;
  void* object = nullptr;
  // IID_IUnknown is requested because COM lets an aggregating caller ask for no other interface at
  // creation.
  EXPECT_EQ(S_OK, CoCreateInstance(kTestClsid, &outer, CLSCTX_ALL, IID_IUnknown, &object));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), factory.last_outer) << "passed on to the factory";
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

TEST_F(ComTest, NullArgumentsAreRefused) {
  DWORD cookie = 0;
  EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kTestClsid, nullptr, CLSCTX_INPROC_SERVER,
                                                REGCLS_MULTIPLEUSE, &cookie));
  // A missing result pointer gives E_POINTER here but E_INVALIDARG from CoGetClassObject below, so
  // the two codes cannot be merged.
  EXPECT_EQ(E_POINTER, CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, nullptr));
  EXPECT_EQ(E_INVALIDARG,
            CoGetClassObject(kTestClsid, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr));
  CLSID clsid;
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(L"Some.Name", nullptr));
  EXPECT_EQ(E_INVALIDARG, CLSIDFromString(kTestClsidText, nullptr));
}

TEST_F(ComTest, LastUninitializeOfTheApartmentRevokesItsClasses) {
  const DWORD cookie = Register();
  // The second initialisation on this thread, after the one in SetUp, so two CoUninitialize calls
  // are needed to close the apartment.
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  CoUninitialize();
  EXPECT_EQ(2u, factory.refs) << "the apartment is still open";
  CoUninitialize();
  EXPECT_EQ(1u, factory.refs) << "released with the apartment";
  // Opens a new apartment for two reasons: Create would otherwise answer CO_E_NOTINITIALIZED, and
  // TearDown will call CoUninitialize once more.
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create());
  // The old cookie must not work in the new apartment; which failure code comes back is left open.
  EXPECT_NE(S_OK, CoRevokeClassObject(cookie));
}

// --- Status codes -----------------------------------------------------------------

// The values callers compare with and print: the system's on Windows, ours here.
TEST(ComStatus, CodesHaveTheirDocumentedValues) {
  const struct {
    const char* name;
    HRESULT value;
    // Unsigned, because these values have the top bit set and would be negative as an HRESULT. The
    // loop converts each code before comparing.
    uint32_t documented;
  } kCodes[] = {
      {"CLASS_E_NOAGGREGATION", CLASS_E_NOAGGREGATION, 0x80040110u},
      {"CLASS_E_CLASSNOTAVAILABLE", CLASS_E_CLASSNOTAVAILABLE, 0x80040111u},
      {"REGDB_E_READREGDB", REGDB_E_READREGDB, 0x80040150u},
      {"REGDB_E_CLASSNOTREG", REGDB_E_CLASSNOTREG, 0x80040154u},
      {"CO_E_NOTINITIALIZED", CO_E_NOTINITIALIZED, 0x800401F0u},
      {"CO_E_CLASSSTRING", CO_E_CLASSSTRING, 0x800401F3u},
      {"CO_E_OBJNOTREG", CO_E_OBJNOTREG, 0x800401FBu},
      {"CO_E_OBJISREG", CO_E_OBJISREG, 0x800401FCu},
      {"RPC_E_CHANGED_MODE", RPC_E_CHANGED_MODE, 0x80010106u},
      {"RPC_E_WRONG_THREAD", RPC_E_WRONG_THREAD, 0x8001010Eu},
  };
  for (const auto& code : kCodes)
    EXPECT_EQ(code.documented, static_cast<uint32_t>(code.value)) << code.name;
}

// --- CLSIDs as text -------------------------------------------------------------

struct ClsidTextRow {
  // Serves both as the suffix of the test's name and as the text PrintTo writes.
  const char* name;
  const wchar_t* text;
  HRESULT expected;
};
// By name: gtest would otherwise print the row's bytes, padding included.
void PrintTo(const ClsidTextRow& row, std::ostream* os) { *os << row.name; }

class ClsidTextTest : public ::testing::TestWithParam<ClsidTextRow> {};

TEST_P(ClsidTextTest, ReadsOnlyTheBracedFormOrAKnownProgId) {
  const ClsidTextRow& row = GetParam();
  CLSID clsid = kTestClsid;
  EXPECT_EQ(row.expected, CLSIDFromString(row.text, &clsid));
  if (row.expected == S_OK) {
    EXPECT_EQ(kTestClsid, clsid);
  }
}

// Most failing rows break one property of the valid text. DashMoved and NotHex keep all 38
// characters, so a length check alone would accept them; Short and NoClosingBrace lose one
// character and TextAfter adds one. UnknownProgId has the form of a name but is not registered.
INSTANTIATE_TEST_SUITE_P(
    Texts, ClsidTextTest,
    ::testing::Values(
        ClsidTextRow{"Upper", L"{C0DE0001-7E57-4A11-9B00-C1A55FAC7081}", S_OK},
        ClsidTextRow{"Lower", L"{c0de0001-7e57-4a11-9b00-c1a55fac7081}", S_OK},
        ClsidTextRow{"NoBraces", L"C0DE0001-7E57-4A11-9B00-C1A55FAC7081", CO_E_CLASSSTRING},
        ClsidTextRow{"NoClosingBrace", L"{C0DE0001-7E57-4A11-9B00-C1A55FAC7081", CO_E_CLASSSTRING},
        ClsidTextRow{"Short", L"{C0DE0001-7E57-4A11-9B00-C1A55FAC708}", CO_E_CLASSSTRING},
        ClsidTextRow{"NotHex", L"{C0DE0001-7E57-4A11-9B00-C1A55FAC708G}", CO_E_CLASSSTRING},
        ClsidTextRow{"DashMoved", L"{C0DE0001-7E574-A11-9B00-C1A55FAC7081}", CO_E_CLASSSTRING},
        ClsidTextRow{"TextAfter", L"{C0DE0001-7E57-4A11-9B00-C1A55FAC7081}x", CO_E_CLASSSTRING},
        ClsidTextRow{"UnknownProgId", L"VardelTest.NoSuchClass", CO_E_CLASSSTRING}),
    [](const ::testing::TestParamInfo<ClsidTextRow>& info) {
      return std::string(info.param.name);
    });

TEST(ClsidText, NullStringIsTheNullClsid) {
  CLSID clsid = kTestClsid;
  // Null text is a success, not an invalid argument. The output starts as kTestClsid, so finding
  // CLSID_NULL shows that it was written.
  EXPECT_EQ(S_OK, CLSIDFromString(nullptr, &clsid));
  EXPECT_EQ(CLSID_NULL, clsid);
}

TEST(ClsidText, WritesTheBracedFormInUpperCase) {
  OLECHAR text[39];
  // The result counts the terminator: 38 characters and the zero.
  EXPECT_EQ(39, StringFromGUID2(kTestClsid, text, 39));
  EXPECT_EQ(std::wstring(kTestClsidText), std::wstring(text));
  // One element short gives 0, not a truncated text.
  EXPECT_EQ(0, StringFromGUID2(kTestClsid, text, 38)) << "no room for the terminator";
}

TEST(ClsidText, UnknownProgIdIsAClassStringError) {
  CLSID clsid = kTestClsid;
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"VardelTest.NoSuchClass", &clsid));
}

#if !defined(_WIN32)
// The process table of ProgIDs, in place of the registry's keys.
TEST(ProgIdTable, NamesAClassUntilRevoked) {
  // Differs from kTestClsid in its first field and its last byte, so the lookups below show which
  // registration answered.
  const CLSID other = {
      0xC0DE0002, 0x7E57, 0x4A11, {0x9B, 0x00, 0xC1, 0xA5, 0x5F, 0xAC, 0x70, 0x82}};
  DWORD first = 0, second = 0;
  ASSERT_EQ(S_OK, platform_com::RegisterProgId(L"VardelTest.Class", kTestClsid, &first));
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"vardeltest.CLASS", &clsid)) << "case does not matter";
  EXPECT_EQ(kTestClsid, clsid);
  // Text without braces is looked up as a ProgID, so CLSIDFromString finds the same entry as
  // CLSIDFromProgID.
  EXPECT_EQ(S_OK, CLSIDFromString(L"VardelTest.Class", &clsid));
  EXPECT_EQ(kTestClsid, clsid);

  // A second registration of the same name succeeds and hides the first without replacing it,
  // which is why revoking it brings kTestClsid back.
  ASSERT_EQ(S_OK, platform_com::RegisterProgId(L"VardelTest.Class", other, &second));
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"VardelTest.Class", &clsid));
  EXPECT_EQ(other, clsid) << "the latest registration answers";
  EXPECT_EQ(S_OK, platform_com::RevokeProgId(second));
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"VardelTest.Class", &clsid));
  EXPECT_EQ(kTestClsid, clsid);
  EXPECT_EQ(S_OK, platform_com::RevokeProgId(first));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"VardelTest.Class", &clsid));
  // The cookie is spent, and a second revocation reports an unknown registration.
  EXPECT_EQ(CO_E_OBJNOTREG, platform_com::RevokeProgId(first));

  DWORD cookie = 9;
  // A refused registration clears the cookie, here from 9 to 0, so the caller is not left holding
  // an old value that looks valid.
  EXPECT_EQ(E_INVALIDARG, platform_com::RegisterProgId(L"", kTestClsid, &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(E_INVALIDARG, platform_com::RegisterProgId(nullptr, kTestClsid, &cookie));
  EXPECT_EQ(E_INVALIDARG, platform_com::RegisterProgId(L"VardelTest.Class", kTestClsid, nullptr));
}
#endif

}  // namespace
