// COleDispatchDriver::CreateDispatch: the object of a class registered by the
// test, by CLSID and by ProgID; the failing status for an unknown class or
// name, the driver left as it was; every reference given back. Built for
// both systems.
#include <gtest/gtest.h>

#include <string>

#include "counting_object.h"
#include "platform/platform.h"

namespace {

using vardel_test_support::CountingFactory;
using vardel_test_support::CountingObject;

// {C0DE0003-7E57-4A11-9B00-C1A55FAC7083}
const CLSID kClass = {0xC0DE0003, 0x7E57, 0x4A11, {0x9B, 0x00, 0xC1, 0xA5, 0x5F, 0xAC, 0x70, 0x83}};

// Each test runs with COM initialised and kClass registered to a factory that is a member of the
// fixture, so creation reaches the embedded product and needs no installed server. The counts of
// both objects stand at 1 while nobody else holds them.
class CreateDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie));
  }
  void TearDown() override {
    // The driver gives up its object while COM is still up. The registration is revoked before the
    // counts are read, because COM holds a reference to the class object until then.
    driver.ReleaseDispatch();
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
    CoUninitialize();
    EXPECT_EQ(1u, factory.refs) << "class object references out of balance";
    EXPECT_EQ(1u, factory.product.refs) << "object references out of balance";
  }

  CountingFactory factory;
  DWORD cookie = 0;
  COleDispatchDriver driver;
};

TEST_F(CreateDispatchTest, ByClsidAttachesTheNewObject) {
  COleException error;
  // S_FALSE is a marker: no failure would store it, and a reset to S_OK would show too.
  error.m_sc = S_FALSE;
  ASSERT_TRUE(driver.CreateDispatch(kClass, &error));
  EXPECT_EQ(S_FALSE, error.m_sc) << "untouched on success";
  EXPECT_EQ(static_cast<IDispatch*>(&factory.product), driver.m_lpDispatch);
  EXPECT_TRUE(driver.m_bAutoRelease);
  // One count is the object's own, the other the driver's. A count of 3 would mean that an
  // interface obtained on the way was not released.
  EXPECT_EQ(2u, factory.product.refs) << "the driver's one reference";
  EXPECT_EQ(1, factory.creates);
}

TEST_F(CreateDispatchTest, ReplacesTheHeldObjectAndReleasesIt) {
  CountingObject earlier;
  // This reference is the one the driver takes over: the count goes from 1 to 2 here, and back to
  // 1 when CreateDispatch replaces the object.
  earlier.AddRef();
  driver.AttachDispatch(&earlier, TRUE);
  ASSERT_TRUE(driver.CreateDispatch(kClass));
  EXPECT_EQ(1u, earlier.refs);
  EXPECT_EQ(static_cast<IDispatch*>(&factory.product), driver.m_lpDispatch);
}

// A failure reports its status and leaves the driver as it was.
struct FailureRow {
  const char* name;
  // Chooses the overload: true passes progId and ignores clsid, false the reverse.
  bool byName;
  const wchar_t* progId;
  CLSID clsid;
  HRESULT expected;
};
// By name: gtest would otherwise print the row's bytes, padding included.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class CreateDispatchFailureTest : public CreateDispatchTest,
                                  public ::testing::WithParamInterface<FailureRow> {};

// The driver starts out owning an object, so a failure that released it or cleared the pointer
// before the creation was known to work would show.
TEST_P(CreateDispatchFailureTest, ReportsTheStatusAndKeepsTheDriver) {
  const FailureRow& row = GetParam();
  CountingObject held;
  held.AddRef();
  driver.AttachDispatch(&held, TRUE);
  COleException error;
  const BOOL created = row.byName ? driver.CreateDispatch(row.progId, &error)
                                  : driver.CreateDispatch(row.clsid, &error);
  EXPECT_FALSE(created);
  EXPECT_EQ(row.expected, error.m_sc);
  EXPECT_EQ(static_cast<IDispatch*>(&held), driver.m_lpDispatch);
  EXPECT_FALSE(row.byName ? driver.CreateDispatch(row.progId) : driver.CreateDispatch(row.clsid))
      << "no exception object needed";
  // The driver belongs to the fixture and outlives held, so it must let go here; otherwise
  // TearDown would release an object that is already destroyed.
  driver.ReleaseDispatch();
  EXPECT_EQ(1u, held.refs);
}

const CLSID kUnregistered = {
    0xC0DE0004, 0x7E57, 0x4A11, {0x9B, 0x00, 0xC1, 0xA5, 0x5F, 0xAC, 0x70, 0x84}};

INSTANTIATE_TEST_SUITE_P(
    Failures, CreateDispatchFailureTest,
    ::testing::Values(FailureRow{"UnknownClsid", false, nullptr, kUnregistered,
                                 REGDB_E_CLASSNOTREG},
                      FailureRow{"UnknownProgId", true, L"VardelTest.NoSuchServer", kUnregistered,
                                 CO_E_CLASSSTRING},
                      FailureRow{"NullProgId", true, nullptr, kUnregistered, E_INVALIDARG}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The class is found and its object made, but the request for IDispatch fails, so the status
// differs from that of an unknown class. Both counts must still return to 1, which proves that the
// rejected object was released.
TEST(CreateDispatch, ObjectWithoutIDispatchIsNoInterface) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  CountingFactory factory(false);
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie));
  COleDispatchDriver driver;
  COleException error;
  EXPECT_FALSE(driver.CreateDispatch(kClass, &error));
  EXPECT_EQ(E_NOINTERFACE, error.m_sc);
  EXPECT_EQ(nullptr, driver.m_lpDispatch);
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  CoUninitialize();
  EXPECT_EQ(1u, factory.refs);
  EXPECT_EQ(1u, factory.product.refs);
}

// Uses no fixture, since SetUp there would initialise COM. The missing initialisation has to be
// reported ahead of the class being unregistered.
TEST(CreateDispatch, NeedsComInitialised) {
  COleDispatchDriver driver;
  COleException error;
  EXPECT_FALSE(driver.CreateDispatch(kClass, &error));
  EXPECT_EQ(CO_E_NOTINITIALIZED, error.m_sc);
}

#if !defined(_WIN32)
// On Linux the ProgID comes from the platform's process table.
TEST_F(CreateDispatchTest, ByProgIdFromTheProcessTable) {
  // Receives the cookie that RevokeProgId needs. The table belongs to the process, so the entry is
  // removed before the test ends.
  DWORD name = 0;
  ASSERT_EQ(S_OK, platform_com::RegisterProgId(L"VardelTest.Server", kClass, &name));
  EXPECT_TRUE(driver.CreateDispatch(L"VardelTest.Server"));
  EXPECT_EQ(static_cast<IDispatch*>(&factory.product), driver.m_lpDispatch);
  EXPECT_EQ(S_OK, platform_com::RevokeProgId(name));
}
#endif

}  // namespace
