// The simulator's class: its factory hands out working root objects and
// refuses aggregation, and its registration makes it reachable by CLSID and
// ProgID through the COM entry points, with every reference given back.
#include "sim_support.h"

namespace sim_tests {
namespace {

// Initialises COM on the test's thread for the test.
class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare absolute object counts, so each must start from zero. A fatal failure here
    // keeps the test body from running.
    ASSERT_EQ(0, vardel_sim::LiveObjects()) << "a previous test left simulator objects alive";
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void TearDown() override {
    // COM is shut down before the counts are read, so a reference it still held would not be
    // reported as a leak.
    CoUninitialize();
    EXPECT_EQ(0, vardel_sim::LiveObjects()) << "simulator objects still alive";
    EXPECT_EQ(0, vardel_sim::ServerLocks());
  }
};

TEST_F(ClassFactoryTest, FactoryMakesRootObjectsAndCountsAsLive) {
  // The factory arrives with one reference that belongs to the test, and it counts as a live
  // object itself.
  IClassFactory* factory = vardel_sim::CreateClassFactory();
  ASSERT_NE(nullptr, factory);
  EXPECT_EQ(1, vardel_sim::LiveObjects());

  void* object = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, &object));
  IDispVardelServices s;
  // The wrapper takes over the reference from CreateInstance. ReleaseDispatch gives it back early,
  // so that the count further down sees the factory alone.
  s.AttachDispatch(static_cast<IDispatch*>(object), TRUE);
  IDispatch* controller = nullptr;
  ASSERT_EQ(S_OK, s.Open(SamplePath().c_str(), &controller));
  controller->Release();
  s.ReleaseDispatch();

  // Aggregation and unknown interfaces are refused with nothing handed out.
  object = reinterpret_cast<void*>(0x1);
  // The outer object only has to be non-null to ask for aggregation. The output starts as 0x1 so
  // that a null afterwards proves the factory cleared it.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &object));
  EXPECT_EQ(nullptr, object);
  object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IDispatch, nullptr));
  // Still only the factory: the refused requests left no half-made object behind.
  EXPECT_EQ(1, vardel_sim::LiveObjects());

  // Locks add up, so each TRUE needs its own FALSE; TearDown checks that none remain.
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(2, vardel_sim::ServerLocks());
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));

  void* unknown = nullptr;
  ASSERT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, &unknown));
  static_cast<IUnknown*>(unknown)->Release();
  // The extra reference from QueryInterface has already gone back, so this one is the last and
  // Release must return 0.
  EXPECT_EQ(0u, factory->Release());
}

TEST_F(ClassFactoryTest, RegistrationReachesTheSimulatorByClsidAndProgId) {
  {
    // The registration lasts as long as this object, and the inner block ends it before the checks
    // below. A constructor cannot return a result, so the outcome is kept in status().
    vardel_sim::ProcessRegistration registration;
    ASSERT_EQ(S_OK, registration.status());
    EXPECT_EQ(1, vardel_sim::LiveObjects()) << "the registered factory";

#if !defined(_WIN32)  // on Windows the ProgID is the registry's
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(vardel_sim::kServicesProgId, &clsid));
    EXPECT_EQ(vardel_sim::kServicesClsid, clsid);
#endif
    void* object = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(vardel_sim::kServicesClsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                     &object));
    // Given back inside the block, so that the zero count after it depends on the revoked factory
    // alone.
    static_cast<IDispatch*>(object)->Release();
  }
  EXPECT_EQ(0, vardel_sim::LiveObjects()) << "revoked with the registration";
#if !defined(_WIN32)
  CLSID clsid{};
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(vardel_sim::kServicesProgId, &clsid));
#endif
  // The same request that succeeded above now finds no class.
  void* object = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(vardel_sim::kServicesClsid, nullptr, CLSCTX_ALL,
                                                  IID_IDispatch, &object));
}

// What an application writes: the wrapper creates its server by name.
TEST_F(ClassFactoryTest, WrapperCreatesTheSimulatorByProgIdAndByClsid) {
  // Declared before the wrappers, so it is destroyed last and the class stays registered while
  // they are in use.
  vardel_sim::ProcessRegistration registration;
  ASSERT_EQ(S_OK, registration.status());
#if defined(_WIN32)
  const bool kByName[] = {false};  // the ProgID is the registry's
#else
  const bool kByName[] = {true, false};
#endif
  for (bool byName : kByName) {
    IDispVardelServices s;
    // CreateDispatch reports a failure by returning FALSE and filling in this object, with the
    // code in m_sc.
    COleException error;
    ASSERT_TRUE(byName ? s.CreateDispatch(vardel_sim::kServicesProgId, &error)
                       : s.CreateDispatch(vardel_sim::kServicesClsid, &error))
        << std::hex << error.m_sc;
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, s.Open(SamplePath().c_str(), &d)) << N(Text(s.GetErrorDescription()));
    // Declared after `s`, so the controller is released before the root that opened it.
    IDispController controller(d, TRUE);
    CString name;
    EXPECT_EQ(S_OK, controller.GetName(&name));
    EXPECT_EQ(L"Line3", Text(name));
  }
  IDispVardelServices s;
  COleException error;
  // An unknown name fails at the ProgID lookup, before any object is made.
  EXPECT_FALSE(s.CreateDispatch(L"VardelSim.NoSuchServer", &error));
  EXPECT_EQ(CO_E_CLASSSTRING, error.m_sc);
}

// Uses no fixture on purpose: SetUp would initialise COM, and the refusal is what is tested. A
// failed registration must not leave its factory alive.
TEST(ClassFactoryRegistration, NeedsComInitialised) {
  vardel_sim::ProcessRegistration registration;
  EXPECT_EQ(CO_E_NOTINITIALIZED, registration.status());
  EXPECT_EQ(0, vardel_sim::LiveObjects());
}

}  // namespace
}  // namespace sim_tests
